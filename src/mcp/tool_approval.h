// Tool approval: a PreToolUse call that nothing lets pass goes to the user. The
// hook's request thread announces it ("tool://approval-request", with the rule that
// "allow always" would remember) and waits, without holding a lock, until the front
// end answers with resolve_tool_approval, the task is forgotten, or the state's
// approval time-out passes, which denies the call. Every answered or timed-out
// approval is recorded on the task as tool_call_resolved; "allow and remember" also
// adds that rule key to the task's always-allow rules. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/mcp_server_interface.h"
#include "util/error.h"

namespace corvanite {

// The reason of the denial when the user gave no answer in time.
inline constexpr std::string_view kNoAnswerReason = "No answer within 590 seconds";

// Waits for the user's answer and returns the hook's allow or deny output (deny with
// kNoAnswerReason when no answer came in time), or none when the task was forgotten
// while it waited, which the hook answers as "ok".
std::optional<nlohmann::json> request_tool_approval(McpServerState& state, const McpSession& session,
                                                    std::string_view tool_name, const nlohmann::json& tool_input,
                                                    std::string_view cwd);

// A piece of the whole text of a waiting call too large to send to the page (see
// mcp/approval_view.h): from `offset`, at most `length` bytes. Fails for a request
// that waits no more, or has no such text, and for an offset inside a character.
Result<std::string> read_approval_text(McpServerState& state, const std::string& request_id, std::int64_t offset,
                                       std::int64_t length);

// The front end's answer: "allow" (remembered when `rule` is true, automatic when
// `automatic` is true) or "deny". True when it reached a waiting approval; an
// unknown decision text fails with "invalid approval decision: {}" and delivers nothing.
Result<bool> answer_tool_approval(McpServerState& state, const std::string& request_id,
                                  const std::string& decision, std::optional<bool> rule,
                                  std::optional<bool> automatic);

}  // namespace corvanite
