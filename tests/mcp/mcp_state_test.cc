// The MCP server's shared state: the port and endpoint, tokens, waiting flags,
// pending AI rebases, and the event senders before the server has a handle.
#include <gtest/gtest.h>

#include "mcp/mcp_server_interface.h"
#include "support/recording_host.h"

namespace corvanite::testing {
namespace {

// Its task id is the "task" that the per-task calls below pass as a plain string; the two must
// stay equal for forget_mcp_task to find the tokens.
const McpSession kSession{"project", "task", SessionKind::Coding};

TEST(McpStateTest, BeforeTheServerStartsThereIsNoEndpointAndNoEventIsSent) {
  auto state = new_mcp_server_state();
  EXPECT_EQ(mcp_port(*state), std::nullopt);
  EXPECT_EQ(mcp_endpoint_url(*state), std::nullopt);
  emit_task_updated(*state, kSession);  // nothing to send with, and no failure
  emit_permission_state(*state, kSession, true);
  emit_should_stop(*state, kSession);
  *state->port.lock() = 8;
  // The port is written straight into the state, with no server running. The URL is built from the
  // current value at each call, so the second write changes it too.
  EXPECT_EQ(mcp_endpoint_url(*state), "http://127.0.0.1:8/mcp");
  *state->port.lock() = 51234;
  EXPECT_EQ(mcp_endpoint_url(*state), "http://127.0.0.1:51234/mcp");
}

// A stored false and an absent entry read the same through is_waiting_for_permission, so only a
// look into the map can tell them apart.
TEST(McpStateTest, WaitingFlagsAreStoredEvenWhenFalse) {
  auto state = new_mcp_server_state();
  set_waiting_for_permission(*state, "t", false);
  EXPECT_TRUE(state->permission_waiting.lock()->contains("t"));
  EXPECT_FALSE(is_waiting_for_permission(*state, "t"));
  EXPECT_FALSE(is_waiting_for_permission(*state, "never-seen"));
}

// Two tokens share one task, so forgetting the task has to remove tokens by their session and not
// just one entry. The lookups that differ in case, in length or by being empty must find nothing.
TEST(McpStateTest, TokensAreFoundExactlyAndForgottenWithTheirTask) {
  auto state = new_mcp_server_state();
  register_session_token(*state, "a-token", kSession);
  register_session_token(*state, "b-token", kSession);
  register_session_token(*state, "other", {"project", "other-task", SessionKind::Full});
  EXPECT_EQ(find_session_by_token(*state, "a-token"), kSession);
  EXPECT_EQ(find_session_by_token(*state, "b-token"), kSession);
  EXPECT_EQ(find_session_by_token(*state, "A-TOKEN"), std::nullopt);
  EXPECT_EQ(find_session_by_token(*state, "a-toke"), std::nullopt);
  EXPECT_EQ(find_session_by_token(*state, ""), std::nullopt);

  register_session_token(*state, "a-token", {"p2", "t2", SessionKind::Planning});  // replaces
  EXPECT_EQ(find_session_by_token(*state, "a-token")->task_id, "t2");

  // One entry in each per-task record, so that the checks after forget_mcp_task cover every one of
  // them.
  register_permission_lists(*state, "task", {{"Read"}, {}});
  add_always_allow_rule(*state, "task", "FileEdit");
  put_pending_ai_rebase(*state, "task", "main");
  set_waiting_for_permission(*state, "task", true);
  forget_mcp_task(*state, "task");
  EXPECT_EQ(find_session_by_token(*state, "b-token"), std::nullopt);
  EXPECT_TRUE(find_session_by_token(*state, "a-token"));  // now registered for t2
  EXPECT_TRUE(find_session_by_token(*state, "other"));
  EXPECT_EQ(permission_lists_of(*state, "task"), std::nullopt);
  EXPECT_FALSE(is_always_allowed(*state, "task", "FileEdit"));
  EXPECT_EQ(take_pending_ai_rebase(*state, "task"), std::nullopt);
  EXPECT_FALSE(state->permission_waiting.lock()->contains("task"));
  forget_mcp_task(*state, "unknown");  // absent entries are no error
}

// There is one slot per task: a second put overwrites the first, and a take empties it, so one
// rebase is not reported twice.
TEST(McpStateTest, APendingAiRebaseKeepsTheLastBaseAndIsTakenOnce) {
  auto state = new_mcp_server_state();
  put_pending_ai_rebase(*state, "t", "main");
  put_pending_ai_rebase(*state, "t", "develop");
  EXPECT_EQ(take_pending_ai_rebase(*state, "t"), "develop");
  EXPECT_EQ(take_pending_ai_rebase(*state, "t"), std::nullopt);
}

}  // namespace
}  // namespace corvanite::testing
