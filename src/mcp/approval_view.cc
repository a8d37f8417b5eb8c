#include "mcp/approval_view.h"

#include <array>

#include "util/error_text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// The keys of the input that the centre's one-line target is read from.
constexpr std::array<std::string_view, 5> kTargetKeys = {"command", "file_path", "path", "url", "pattern"};

// The input's target texts, each cut as an error text is: what the centre's list line
// shows of a call too large to send.
nlohmann::json target_view(const nlohmann::json& tool_input) {
  nlohmann::json view = nlohmann::json::object();
  if (!tool_input.is_object()) return view;
  for (const std::string_view key : kTargetKeys) {
    const auto found = tool_input.find(key);
    if (found != tool_input.end() && found->is_string()) view[std::string(key)] = error_text(found->get<std::string>());
  }
  return view;
}

std::string json_text(const nlohmann::json& value, int indent = -1) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// {"tool_name", "cwd", "tool_input"} in that order, indented by two spaces: the name
// and folder first, before an input that may run to megabytes.
std::string whole_text_of(std::string_view tool_name, const nlohmann::json& tool_input, std::string_view cwd) {
  std::string text = "{\n  \"tool_name\": " + json_text(tool_name) + ",\n  \"cwd\": " + json_text(cwd) +
                     ",\n  \"tool_input\": ";
  // A line break of the input's text is always its layout's (a string's are escaped),
  // so the input is indented one level deeper by the two spaces after each.
  const std::string input = json_text(tool_input, 2);
  text.reserve(text.size() + input.size() + input.size() / 8 + 4);
  for (const char c : input) {
    text.push_back(c);
    if (c == '\n') text.append("  ");
  }
  text.append("\n}");
  return text;
}

}  // namespace

ApprovalView approval_view(std::string_view tool_name, const nlohmann::json& tool_input, std::string_view cwd) {
  std::string text = whole_text_of(tool_name, tool_input, cwd);
  if (text.size() <= kApprovalCardBytes) return {std::string(tool_name), tool_input, std::string(cwd), nullptr};
  return {error_text(tool_name), target_view(tool_input), error_text(cwd),
          std::make_shared<const std::string>(std::move(text))};
}

Result<std::string> text_piece(const std::string& text, std::int64_t offset, std::int64_t length) {
  const auto size = static_cast<std::int64_t>(text.size());
  if (offset < 0 || offset > size || (offset < size && is_utf8_continuation(text[offset]))) {
    return std::unexpected(Error::mcp("no piece of the request begins at " + std::to_string(offset)));
  }
  if (length <= 0) return std::unexpected(Error::mcp("a piece of the request must hold at least one byte"));
  std::size_t end = offset + std::min<std::int64_t>({length, static_cast<std::int64_t>(kApprovalPieceBytes), size - offset});
  // A piece ends where a character ends; one that would hold no whole character
  // (a length shorter than the character) takes that character.
  std::size_t cut = end;
  while (cut > static_cast<std::size_t>(offset) && cut < text.size() && is_utf8_continuation(text[cut])) --cut;
  if (cut == static_cast<std::size_t>(offset)) {
    while (end < text.size() && is_utf8_continuation(text[end])) ++end;
    cut = end;
  }
  return text.substr(offset, cut - offset);
}

}  // namespace corvanite
