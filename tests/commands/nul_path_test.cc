// A NUL byte inside a path or a path component: the system calls would see only the
// part before it, so every command that takes one answers as it does for a path
// that does not exist, and nothing is written.
#include <string>

#include "commands_fixture.h"

namespace corvanite::testing {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class NulPathCommands : public CommandsTest {
 protected:
  void SetUp() override {
    repo_ = repository("alpha");
    project_ = create_project("Board", "BRD", {repo_}).at("id");
    task_ = driver_.ok("create_task", {{"projectId", project_}, {"title", "t"}}).at("id");
  }
  // The error text, or the result as JSON text.
  std::string answer(const std::string& command, const json& args) {
    const auto reply = driver_.call(command, args);
    return reply.value.is_string() && !reply.ok ? reply.value.get<std::string>() : reply.value.dump();
  }

  std::string repo_, project_, task_;
};

TEST_F(NulPathCommands, EveryPathTakingCommandAnswersAsForAMissingPath) {
  const std::string with_nul = repo_ + "\0/x"s;
  const json bound = driver_.ok("get_project", {{"projectId", project_}});
  const json code_ref = {{"repo", "alpha"}, {"path", "README.md\0x"s}, {"symbol", nullptr},
                         {"authoredSha", nullptr}, {"lineHint", nullptr}};
  driver_.ok("add_code_ref", {{"projectId", project_}, {"taskId", task_}, {"codeRef", code_ref}});
  json stale = code_ref;
  stale["stale"] = true;

  const struct {
    std::string command;
    json args;
    std::string expected;
  } table[] = {
      {"create_project", {{"name", "Other"}, {"key", "OTH"}, {"repoPaths", {with_nul}}},
       "repo path does not exist: " + with_nul},
      {"add_project_repos", {{"projectId", project_}, {"repoPaths", {repo_ + "\0"s}}},
       "repo path does not exist: " + repo_ + "\0"s},
      {"list_directory", {{"path", env_.root().string() + "\0/etc"s}}, "[]"},
      {"list_directory", {{"path", "~/\0/etc"s}}, "[]"},
      {"remove_project_repo", {{"projectId", project_}, {"repoPath", with_nul}}, bound.dump()},
      {"resolve_code_refs", {{"projectId", project_}, {"taskId", task_}}, json{stale}.dump()},
      {"commit_diff", {{"projectId", project_}, {"taskId", task_}, {"repo", "alpha\0"s}, {"sha", "HEAD"}},
       "repo alpha\0 not part of this project"s},
  };
  for (const auto& row : table) EXPECT_EQ(answer(row.command, row.args), row.expected) << row.command;
  // Nothing was registered or unbound.
  EXPECT_EQ(driver_.ok("list_projects").size(), 1u);
  EXPECT_EQ(driver_.ok("get_project", {{"projectId", project_}}), bound);
}

}  // namespace
}  // namespace corvanite::testing
