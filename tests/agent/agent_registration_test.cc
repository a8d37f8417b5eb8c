#include "agent/agent_registration.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

TEST(AgentRegistrationTest, GathersTheRulesOfHomeThenEachFolderAndReplacesThemPerLaunch) {
  testing::TestEnvironment env;
  const auto app = env.root() / "app";
  const auto lib = env.root() / "lib";  // has no settings
  testing::write_file(env.home() / ".claude" / "settings.json",
                      R"json({"permissions":{"allow":["Bash(npm test:*)"],"deny":["Bash(rm:*)"]}})json");
  testing::write_file(app / ".claude" / "settings.json", R"({"permissions":{"allow":["Read", 3]}})");
  testing::write_file(app / ".claude" / "settings.local.json", "not json");

  auto mcp = new_mcp_server_state();
  register_agent_session(*mcp, "token-1", {"p1", "t1", SessionKind::Coding}, app.string(), {lib.string()});
  EXPECT_EQ(find_session_by_token(*mcp, "token-1"), (McpSession{"p1", "t1", SessionKind::Coding}));
  EXPECT_EQ(permission_lists_of(*mcp, "t1"), (PermissionLists{{"Bash(npm test:*)", "Read"}, {"Bash(rm:*)"}}));

  register_agent_session(*mcp, "token-2", {"p1", "t1", SessionKind::Coding}, lib.string(), {});
  EXPECT_TRUE(find_session_by_token(*mcp, "token-1"));  // earlier tokens stay until the task is forgotten
  EXPECT_EQ(permission_lists_of(*mcp, "t1"), (PermissionLists{{"Bash(npm test:*)"}, {"Bash(rm:*)"}}));
}

}  // namespace
}  // namespace corvanite
