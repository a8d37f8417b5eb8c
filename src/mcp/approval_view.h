// What the approval centre is sent of a tool call that waits for the user. A call
// whose whole text fits kApprovalCardBytes goes to the page as it is, for the card to
// lay out (a command, a file's content, an edit as a diff). A larger one, which an
// agent can make as large as a hook's tool input may be (8 MiB), goes as a view: its tool
// name and folder and the texts of its one-line target (command, file, path,
// address, pattern) cut to a few KB, with the size of its whole text, which the page
// reads in pieces (read_tool_approval_input) to show it and to find every hidden
// character in it before the call can be allowed. So the page never takes in more
// than the bound at once. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/error.h"

namespace corvanite {

// The largest call the card takes whole: its text as the page would read it.
inline constexpr std::size_t kApprovalCardBytes = std::size_t{256} << 10;
// The most one read of a large call's whole text gives.
inline constexpr std::size_t kApprovalPieceBytes = std::size_t{1} << 20;

struct ApprovalView {
  std::string tool_name;
  nlohmann::json tool_input;
  std::string cwd;
  // Set for a call too large to send whole: its whole text, which the page reads in
  // pieces: {"tool_name", "cwd", "tool_input"} as JSON indented by two spaces.
  std::shared_ptr<const std::string> whole_text;
};

ApprovalView approval_view(std::string_view tool_name, const nlohmann::json& tool_input, std::string_view cwd);

// The bytes of `text` from `offset`, at most `length` of them (and kApprovalPieceBytes),
// ending where a character ends. The offset must be where a character begins: 0, or
// the end of a piece read before.
Result<std::string> text_piece(const std::string& text, std::int64_t offset, std::int64_t length);

}  // namespace corvanite
