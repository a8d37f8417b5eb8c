#include "mcp/tool_approval.h"

#include <future>
#include <utility>

#include "mcp/approval_view.h"
#include "mcp/hook_endpoint.h"
#include "mcp/tool_events.h"
#include "model/page_events.h"

namespace corvanite {

namespace {

static_assert(kApprovalTimeout == std::chrono::seconds(590), "kNoAnswerReason names the wait");

// What the wait produced once the pending entry is gone.
struct WaitOutcome {
  std::optional<ApprovalAnswer> answer;  // none: no answer
  bool timed_out = false;                // the time ran out (rather than the entry being dropped)
};

WaitOutcome await_answer(McpServerState& state, const std::string& request_id, std::future<ApprovalAnswer>& answer) {
  const bool ready = answer.wait_for(state.approval_timeout) == std::future_status::ready;
  const bool still_pending = state.pending_approvals.with([&](auto& pending) { return pending.erase(request_id) > 0; });
  // An entry taken by resolve_approval as the time ran out is about to be answered:
  // the front end was told its answer arrived, so it is honoured.
  if (!ready && still_pending) return {std::nullopt, true};
  try {
    return {answer.get(), false};
  } catch (const std::future_error&) {
    return {};  // the sending end was dropped by forget_mcp_task, without an answer
  }
}

}  // namespace

std::optional<nlohmann::json> request_tool_approval(McpServerState& state, const McpSession& session,
                                                    std::string_view tool_name, const nlohmann::json& tool_input,
                                                    std::string_view cwd) {
  const std::uint64_t number = state.request_counter.fetch_add(1);
  const std::string request_id = session.task_id + ":" + std::to_string(number);
  std::promise<ApprovalAnswer> sender;
  std::future<ApprovalAnswer> receiver = sender.get_future();
  state.pending_approvals.with([&](auto& pending) { pending.insert_or_assign(request_id, std::move(sender)); });

  // The page names what an "allow always" answer would let pass from this one key,
  // so that what it says and what is remembered cannot differ.
  const std::optional<std::string> rule_key = approval_rule_key(tool_name, tool_input);
  ApprovalView view = approval_view(tool_name, tool_input, cwd);
  std::optional<std::int64_t> whole_bytes;
  if (view.whole_text) {
    whole_bytes = static_cast<std::int64_t>(view.whole_text->size());
    state.approval_texts.with([&](auto& texts) { texts.insert_or_assign(request_id, std::move(view.whole_text)); });
  }
  mark_waiting_for_user(state, session, true);
  emit_tool_approval_request(mcp_app_handle(state), session.project_id, session.task_id, request_id, view.tool_name,
                             std::move(view.tool_input), view.cwd, rule_key, whole_bytes);

  const WaitOutcome outcome = await_answer(state, request_id, receiver);
  const std::optional<ApprovalAnswer>& answer = outcome.answer;
  if (whole_bytes) state.approval_texts.with([&](auto& texts) { texts.erase(request_id); });

  mark_waiting_for_user(state, session, false);
  emit_tool_approval_resolved(mcp_app_handle(state), session.project_id, session.task_id, request_id);

  // An unanswered approval is a denial: "ok" would leave the agent to decide by itself.
  if (outcome.timed_out) {
    record_tool_call_decision(state, session, tool_name, ToolCallDecision::Denied);
    return hook_deny_output(kNoAnswerReason);
  }
  if (!answer) return std::nullopt;
  if (answer->decision == ApprovalDecision::Deny) {
    record_tool_call_decision(state, session, tool_name, ToolCallDecision::Denied);
    return hook_deny_output();
  }
  if (answer->decision == ApprovalDecision::AllowAndRemember && rule_key) {
    add_always_allow_rule(state, session.task_id, *rule_key);
  }
  record_tool_call_decision(state, session, tool_name,
                            answer->automatic ? ToolCallDecision::AutoAccepted : ToolCallDecision::UserAccepted);
  return hook_allow_output();
}

Result<std::string> read_approval_text(McpServerState& state, const std::string& request_id, std::int64_t offset,
                                       std::int64_t length) {
  const std::shared_ptr<const std::string> text = state.approval_texts.with([&](auto& texts) {
    const auto found = texts.find(request_id);
    return found != texts.end() ? found->second : nullptr;
  });
  if (!text) return std::unexpected(Error::mcp("the request " + request_id + " is not waiting with a text to read"));
  return text_piece(*text, offset, length);
}

Result<bool> answer_tool_approval(McpServerState& state, const std::string& request_id,
                                  const std::string& decision, std::optional<bool> rule,
                                  std::optional<bool> automatic) {
  ApprovalAnswer answer;
  if (decision == "allow") {
    answer.decision = rule.value_or(false) ? ApprovalDecision::AllowAndRemember : ApprovalDecision::AllowOnce;
    answer.automatic = automatic.value_or(false);
  } else if (decision == "deny") {
    answer.decision = ApprovalDecision::Deny;
  } else {
    return std::unexpected(Error::mcp("invalid approval decision: " + decision));
  }
  return resolve_approval(state, request_id, answer);
}

}  // namespace corvanite
