/*
 * Two of the commands hand their arguments to the approval functions together with the state's mcp
 * object, which must be set before either is called. The third, describe_tool_call, works in steps
 * that each end the command on failure: read the stored key, build a client from it, send the call
 * to be rated.
 */
#include "commands/tool_approval_commands.h"

#include "mcp/tool_approval.h"
#include "store/store_phases.h"

namespace corvanite {

namespace {

// The stored key; none when there is no row or the value is empty.
Result<std::optional<std::string>> stored_anthropic_api_key(AppState& state) {
  auto key = CORVANITE_TRY(with_registry(state.db, [](Registry& registry) { return registry.read_anthropic_api_key(); }));
  // Without this an empty stored value would pass the key check in describe_tool_call, and a
  // client would be built from it.
  if (key && key->empty()) key.reset();
  return key;
}

}  // namespace

Result<bool> resolve_tool_approval(AppState& state, const std::string& request_id, const std::string& decision,
                                        std::optional<bool> rule, std::optional<bool> automatic) {
  return answer_tool_approval(*state.mcp, request_id, decision, rule, automatic);
}

Result<std::string> read_tool_approval_input(AppState& state, const std::string& request_id, std::int64_t offset,
                                             std::int64_t length) {
  return read_approval_text(*state.mcp, request_id, offset, length);
}

Result<ToolCallAssessment> describe_tool_call(AppState& state, const std::string& tool_name,
                                                   const nlohmann::json& tool_input, const std::string& cwd) {
  // The registry is used only for this read and is released before the request, so a slow reply
  // from the provider does not hold it.
  const auto key = CORVANITE_TRY(stored_anthropic_api_key(state));
  if (!key) return std::unexpected(Error::other("Anthropic API key not set \u2014 add it in Settings"));
  const AnthropicClient client = CORVANITE_TRY(to_result(anthropic_client(*key)));
  return to_result(rate_tool_call(client, tool_name, tool_input, cwd));
}

}  // namespace corvanite
