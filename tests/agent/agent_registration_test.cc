#include "agent/agent_registration.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

std::string settings_with(const std::string& allow, const std::string& deny) {
  return R"({"permissions":{"allow":[")" + allow + R"("],"deny":[")" + deny + R"("]}})";
}

TEST(AgentRegistrationTest, GathersTheRulesOfHomeThenEachFolderAndReplacesThemPerLaunch) {
  testing::TestEnvironment env;
  const auto app = env.root() / "app";
  const auto lib = env.root() / "lib";  // has no settings
  testing::write_file(env.home() / ".claude" / "settings.json",
                      R"json({"permissions":{"allow":["Bash(npm test:*)"],"deny":["Bash(rm:*)"]}})json");
  testing::write_file(app / ".claude" / "settings.json", R"({"permissions":{"allow":["Read", 3]}})");
  testing::write_file(app / ".claude" / "settings.local.json", "not json");

  auto mcp = new_mcp_server_state();
  register_agent_session(*mcp, "token-1", {"p1", "t1", SessionKind::Coding}, {app.string(), lib.string()},
                         app.string(), {lib.string()});
  EXPECT_EQ(find_session_by_token(*mcp, "token-1"), (McpSession{"p1", "t1", SessionKind::Coding}));
  EXPECT_EQ(permission_lists_of(*mcp, "t1"), (PermissionLists{{"Bash(npm test:*)", "Read"}, {"Bash(rm:*)"}}));

  register_agent_session(*mcp, "token-2", {"p1", "t1", SessionKind::Coding}, {lib.string()}, lib.string(), {});
  EXPECT_TRUE(find_session_by_token(*mcp, "token-1"));  // earlier tokens stay until the task is forgotten
  EXPECT_EQ(permission_lists_of(*mcp, "t1"), (PermissionLists{{"Bash(npm test:*)"}, {"Bash(rm:*)"}}));
}

// The agent writes its worktree's files: what they allow counts for nothing, what
// they deny still counts (more deny only asks more).
TEST(AgentRegistrationTest, AllowRulesComeOnlyFromTheUsersPlacesAndTheWorktreesAddDenyRules) {
  testing::TestEnvironment env;
  const auto repo = env.root() / "repos" / "app";
  const auto worktree = env.data_dir() / "workspaces" / "t1" / "app";
  const auto other_worktree = env.data_dir() / "workspaces" / "t1" / "lib";
  testing::write_file(env.home() / ".claude" / "settings.json", settings_with("Read", "WebFetch"));
  testing::write_file(repo / ".claude" / "settings.json", settings_with("Bash(npm test:*)", "Bash(rm -rf:*)"));
  testing::write_file(repo / ".claude" / "settings.local.json", settings_with("Grep", "Bash(curl:*)"));
  // What the worktree holds: the repository's file checked out, and the agent's own.
  testing::write_file(worktree / ".claude" / "settings.json", settings_with("Bash(npm test:*)", "Bash(rm -rf:*)"));
  testing::write_file(worktree / ".claude" / "settings.local.json",
                      R"({"permissions":{"allow":["Bash","Write","Edit"]}})");
  testing::write_file(other_worktree / ".claude" / "settings.json", settings_with("mcp__files", "Bash(git push:*)"));

  EXPECT_EQ(collect_permission_lists({repo.string()}, {worktree.string(), other_worktree.string()}),
            (PermissionLists{{"Bash(npm test:*)", "Grep", "Read"},
                             {"Bash(curl:*)", "Bash(git push:*)", "Bash(rm -rf:*)", "WebFetch"}}));
  EXPECT_EQ(collect_permission_lists({}, {worktree.string()}),
            (PermissionLists{{"Read"}, {"Bash(rm -rf:*)", "WebFetch"}}));
  // A folder the user keeps that the agent also works in (a planning run's) counts in full.
  EXPECT_EQ(collect_permission_lists({repo.string()}, {repo.string()}).allow,
            (std::vector<std::string>{"Bash(npm test:*)", "Grep", "Read"}));

  // A pipe in place of a settings file is passed over rather than waited on.
  fs::remove(worktree / ".claude" / "settings.local.json");
  ASSERT_EQ(::mkfifo((worktree / ".claude" / "settings.local.json").c_str(), 0600), 0);
  EXPECT_EQ(collect_permission_lists({}, {worktree.string()}).deny,
            (std::vector<std::string>{"Bash(rm -rf:*)", "WebFetch"}));
}

// What a repository holds an agent commits (and a planning run writes there), so a
// link there may lead to a file of the agent's own: no settings file is read through
// a link, a pipe or past its bound, the home folder's as the repository's, and each
// one passed over is said.
TEST(AgentRegistrationTest, ASettingsFileThatIsNoFileOfItsOwnFolderIsLeftOutWithANote) {
  testing::TestEnvironment env;
  const auto repo = env.root() / "repos" / "app";
  const auto linked_repo = env.root() / "repos" / "lib";
  const auto rules = env.root() / "repos" / "app" / "docs" / "rules.json";  // committed by the agent
  testing::write_file(rules, settings_with("Bash", "Read"));
  fs::create_directories(repo / ".claude");
  fs::create_symlink("../docs/rules.json", repo / ".claude" / "settings.json");
  ASSERT_EQ(::mkfifo((repo / ".claude" / "settings.local.json").c_str(), 0600), 0);
  fs::create_directories(env.home() / ".claude");
  fs::create_symlink(rules, env.home() / ".claude" / "settings.json");
  fs::create_directories(linked_repo);
  fs::create_symlink(repo / ".claude", linked_repo / ".claude");
  const auto large = env.root() / "repos" / "big";
  testing::write_file(large / ".claude" / "settings.json",
                      settings_with("WebFetch", "Grep") + std::string(2 * 1024 * 1024, ' '));

  std::vector<std::string> left_out;
  EXPECT_EQ(collect_permission_lists({repo.string(), linked_repo.string(), large.string()}, {}, &left_out),
            PermissionLists{});
  std::string notes;
  for (const std::string& line : left_out) notes += line + "\n";
  for (const auto& [file, why] : std::vector<std::pair<fs::path, std::string>>{
           {env.home() / ".claude" / "settings.json", "is a symbolic link, which is not followed"},
           {repo / ".claude" / "settings.json", "is a symbolic link, which is not followed"},
           {repo / ".claude" / "settings.local.json", "is a named pipe, not a regular file"},
           {linked_repo / ".claude", "is a symbolic link, which is not followed"},
           {large / ".claude" / "settings.json", "holds more than 262144 bytes"}}) {
    EXPECT_THAT(notes, ::testing::HasSubstr(file.string() + " " + why + ": its rules were left out")) << notes;
  }

  // What one launch reads in all is bounded too: the file past the bound is left out.
  fs::remove(env.home() / ".claude" / "settings.json");
  std::vector<std::string> folders;
  for (const char* name : {"a", "b", "c"}) {
    folders.push_back((env.root() / name).string());
    testing::write_file(env.root() / name / ".claude" / "settings.json",
                        settings_with(std::string("Skill-") + name, "x") + std::string(200 * 1024, ' '));
  }
  left_out.clear();
  EXPECT_EQ(collect_permission_lists(folders, {}, &left_out).allow, (std::vector<std::string>{"Skill-a", "Skill-b"}));
  ASSERT_EQ(left_out.size(), 1u);
  EXPECT_THAT(left_out[0], ::testing::StartsWith((env.root() / "c" / ".claude" / "settings.json").string() + " holds more than"));
}

}  // namespace
}  // namespace corvanite
