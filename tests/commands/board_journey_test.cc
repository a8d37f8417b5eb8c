// The board end to end, driven as the front end drives it: JSON arguments through the
// dispatcher, JSON results and error texts back, over a real data directory and real
// git repositories. One project with two repositories goes through tasks and
// sub-tasks, every edit, labels, comments, code references (one stale), the code tree,
// the repository files, archiving and a projection rebuild; beside it the demo tasks,
// the settings, the environment check and the error texts the user sees.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agent/discovery.h"
#include "commands/project_repo_file_commands.h"
#include "store/project_store.h"
#include "support/git_index_fixture.h"
#include "task_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class BoardJourney : public TaskCommandsTest {
 protected:
  void SetUp() override {
    api_ = repository("api");
    web_ = repository("web");
    commit_file(api_, "src/server.rs", "fn main() {}\n", "server");
    commit_file(api_, "docs/r\xC3\xA9sum\xC3\xA9.md", "notes\n", "non-ASCII name");
    commit_file(web_, "src/app.tsx", "export {}\n", "app");
    commit_file(web_, "src/old.tsx", "export {}\n", "soon removed");
    const json project = create_project("Shop", " shop ", {api_, web_});
    project_ = project.at("id");
    ASSERT_EQ(project.at("key"), "SHOP");
    ASSERT_EQ(project.at("repoPaths"), json({api_, web_}));
  }

  // Every task of the project: the board and every sub-task, as the front end loads them.
  json all_tasks() {
    json tasks = driver_.ok("list_tasks", args());
    for (json& task : driver_.ok("list_all_subtasks", args())) tasks.push_back(std::move(task));
    return tasks;
  }

  std::string api_;
  std::string web_;
};

TEST_F(BoardJourney, ATaskGoesThroughEveryEditAndTheBoardSurvivesARebuild) {
  // Tasks and sub-tasks.
  const json epic = create_task("Checkout revamp");
  const std::string epic_id = epic.at("id");
  EXPECT_EQ(epic.at("number"), 1);
  const std::string step = create_task_id("Payment form", epic_id);
  const std::string detail = create_task_id("Card field validation", step);
  create_task_id("Release notes");
  EXPECT_EQ(driver_.ok("list_tasks", args()).size(), 2u);
  EXPECT_EQ(driver_.ok("list_subtasks", args({{"parentId", epic_id}})).at(0).at("id"), step);
  EXPECT_EQ(driver_.ok("list_all_subtasks", args()).size(), 2u);
  EXPECT_EQ(driver_.ok("get_task", task_args(step)).at("childCount"), 1);
  EXPECT_EQ(driver_.ok("get_task", task_args(detail)).at("parentId"), step);

  // Every edit command, each answering the task with its change.
  const struct {
    std::string command;
    json arguments;
  } edits[] = {
      {"set_title", {{"title", "Checkout revamp (v2)"}}},
      {"set_description", {{"description", "See **design** doc."}}},
      {"change_state", {{"newState", "in_progress"}}},
      {"set_priority", {{"priority", "high"}}},
      {"set_assignee", {{"assignee", "sam"}}},
      {"set_initiative", {{"initiative", "Q3 payments"}}},
      {"set_task_model", {{"model", "  opus  "}}},
      {"add_label", {{"label", "payments"}}},
      {"add_label", {{"label", "frontend"}}},
      {"remove_label", {{"label", "frontend"}}},
      {"add_comment", {{"body", "Kick-off on Monday."}}},
      {"add_code_ref", {{"codeRef", {{"repo", "api"}, {"path", "src/server.rs"}, {"symbol", "main"}, {"lineHint", 1}}}}},
      {"add_code_ref", {{"codeRef", {{"repo", "web"}, {"path", "src/old.tsx"}}}}},
      {"add_code_ref", {{"codeRef", {{"repo", "api"}, {"path", "docs/r\xC3\xA9sum\xC3\xA9.md"}}}}},
      {"add_code_ref", {{"codeRef", {{"repo", "web"}, {"path", "src/app.tsx"}}}}},
      {"remove_code_ref", {{"repo", "web"}, {"path", "src/app.tsx"}}},
  };
  json task;
  for (const auto& edit : edits) task = driver_.ok(edit.command, task_args(epic_id, edit.arguments));
  EXPECT_EQ(task.at("title"), "Checkout revamp (v2)");
  EXPECT_EQ(task.at("description"), "See **design** doc.");
  EXPECT_EQ(task.at("state"), "in_progress");
  EXPECT_EQ(task.at("priority"), "high");
  EXPECT_EQ(task.at("assignee"), "sam");
  EXPECT_EQ(task.at("initiative"), "Q3 payments");
  EXPECT_EQ(task.at("model"), "opus");
  EXPECT_EQ(task.at("labels"), json({"payments"}));
  ASSERT_EQ(task.at("comments").size(), 1u);
  EXPECT_EQ(task.at("comments").at(0).at("body"), "Kick-off on Monday.");
  EXPECT_EQ(task.at("codeRefs").size(), 3u);
  EXPECT_EQ(driver_.ok("get_task", task_args(epic_id)), task);
  EXPECT_EQ(driver_.ok("list_events", task_args(epic_id)).size(), 1 + std::size(edits));

  // The label catalogue beside the task's label names.
  const json label = driver_.ok("create_label", args({{"name", "payments"}, {"color", "#22c55e"}}));
  EXPECT_EQ(driver_.ok("list_labels", args()), json({label}));
  driver_.ok("delete_label", args({{"labelId", label.at("id")}}));
  EXPECT_EQ(driver_.ok("list_labels", args()), json::array());
  EXPECT_EQ(driver_.ok("get_task", task_args(epic_id)).at("labels"), json({"payments"}));

  // Code references against the repositories: the file removed from web is stale.
  git(web_, {"rm", "-q", "src/old.tsx"});
  git(web_, {"commit", "-q", "-m", "removed"});
  const json resolved = driver_.ok("resolve_code_refs", task_args(epic_id));
  ASSERT_EQ(resolved.size(), 3u);
  EXPECT_EQ(resolved.at(0), json({{"repo", "api"}, {"path", "src/server.rs"}, {"symbol", "main"},
                                  {"authoredSha", nullptr}, {"lineHint", 1}, {"stale", false}}));
  EXPECT_EQ(resolved.at(1).at("stale"), true);
  EXPECT_EQ(resolved.at(2).at("stale"), false) << "a non-ASCII name is found as git has it";

  // The code tree of the board's references.
  driver_.ok("add_code_ref", task_args(detail, {{"codeRef", {{"repo", "web"}, {"path", "src/card.tsx"}}}}));
  const json tree = driver_.ok("code_tree", args());
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.at(0).at("name"), "api");
  EXPECT_EQ(tree.at(0).at("children").at(0).at("name"), "docs") << "folders first, then by name";
  EXPECT_EQ(tree.at(1).at("children").at(0).at("children").size(), 1u) << "sub-tasks' references do not count";

  // The repositories' files, in the project's order, and the cap over all of them.
  const json files = driver_.ok("list_repo_files", args());
  EXPECT_EQ(files, json::parse("[{\"repo\":\"api\",\"path\":\"README.md\"},"
                               "{\"repo\":\"api\",\"path\":\"docs/r\xC3\xA9sum\xC3\xA9.md\"},"
                               "{\"repo\":\"api\",\"path\":\"src/server.rs\"},"
                               "{\"repo\":\"web\",\"path\":\"README.md\"},"
                               "{\"repo\":\"web\",\"path\":\"src/app.tsx\"}]"));
  const std::string big = repository("big");
  add_index_entries(big, "gen/", 20000);
  driver_.ok("add_project_repos", args({{"repoPaths", {big}}}));
  const json capped = driver_.ok("list_repo_files", args());
  ASSERT_EQ(capped.size(), kRepoFileListLimit);
  EXPECT_EQ(capped.at(5), json({{"repo", "big"}, {"path", "README.md"}}));
  EXPECT_EQ(capped.back(), json({{"repo", "big"}, {"path", "gen/19993"}}));
  driver_.ok("remove_project_repo", args({{"repoPath", big}}));

  // Archiving hides nothing of the project's tasks and can be undone.
  const json board = all_tasks();
  driver_.ok("archive_project", args());
  EXPECT_EQ(driver_.ok("get_project", args()).at("archived"), true);
  EXPECT_EQ(all_tasks(), board);
  driver_.ok("unarchive_project", args());
  EXPECT_EQ(driver_.ok("list_projects").at(0).at("archived"), false);

  // A projection rebuilt from the log, after it was lost, gives the same tasks back.
  auto other_connection = open_project_store(project_);
  ASSERT_TRUE(other_connection.has_value());
  ASSERT_TRUE(other_connection->database().exec("DELETE FROM task_state"));
  EXPECT_EQ(driver_.ok("list_tasks", args()), json::array());
  EXPECT_EQ(driver_.call("rebuild_projections", args()).text, "null");
  EXPECT_EQ(all_tasks(), board);
}

TEST_F(BoardJourney, DemoTasksFillANewProjectsBoard) {
  const std::string demo = create_project("Demo", "DM").at("id");
  EXPECT_EQ(driver_.ok("seed_demo_tasks", {{"projectId", demo}}), 8);
  std::map<std::string, int> by_state;
  for (const json& task : driver_.ok("list_tasks", {{"projectId", demo}})) ++by_state[task.at("state")];
  EXPECT_EQ(by_state, (std::map<std::string, int>{{"backlog", 1}, {"changes_requested", 1}, {"done", 1},
                                                  {"in_progress", 1}, {"in_review", 1}, {"needs_attention", 1},
                                                  {"todo", 2}}));
  EXPECT_EQ(driver_.ok("list_tasks", args()), json::array()) << "the other project is untouched";
}

TEST_F(BoardJourney, SettingsRoundTripWithTheirCleaningRules) {
  const struct {
    std::string setter;
    json value;
    std::string getter;
    json answered;
  } settings[] = {
      {"set_agent_model", {{"model", "  sonnet \n"}}, "get_agent_model", "sonnet"},
      {"set_agent_image", {{"image", " node:22 "}}, "get_agent_image_setting", "node:22"},
      {"set_github_repo", {{"repo", "  "}}, "get_github_repo", ""},
      {"set_terminal_app", {{"app", "\tkitty"}}, "get_terminal_app", "kitty"},
      {"set_linear_api_key", {{"apiKey", " lin_api_1 "}}, "get_linear_api_key", " lin_api_1 "},
      {"set_sandbox_enabled", {{"enabled", true}}, "get_sandbox_enabled", true},
      {"set_auto_accept_threshold", {{"threshold", 42}}, "get_auto_accept_threshold", 10},
      {"set_auto_accept_threshold", {{"threshold", nullptr}}, "get_auto_accept_threshold", nullptr},
  };
  for (const auto& setting : settings) {
    EXPECT_EQ(driver_.ok(setting.setter, args(setting.value)), nullptr) << setting.setter;
    EXPECT_EQ(driver_.ok(setting.getter, args()), setting.answered) << setting.setter;
  }
  driver_.ok("set_anthropic_api_key", {{"apiKey", "  sk-ant-1  "}});
  EXPECT_EQ(driver_.ok("get_anthropic_api_key"), "sk-ant-1");
}

TEST_F(BoardJourney, FailuresAnswerWithTheTextsTheUserSees) {
  const std::string missing = (repos_ / "nowhere").string();
  const std::string plain = (env_.root() / "plain").string();
  fs::create_directories(plain);
  const struct {
    std::string command;
    json arguments;
    std::string error;
  } failures[] = {
      {"get_task", task_args("no-such-task"), "task not found: no-such-task"},
      {"set_title", task_args("no-such-task", {{"title", "x"}}), "task not found: no-such-task"},
      {"resolve_code_refs", task_args("no-such-task"), "task not found: no-such-task"},
      {"create_task", {{"projectId", "no-such-project"}, {"title", "x"}}, "project not found: no-such-project"},
      {"get_project", {{"projectId", "no-such-project"}}, "project not found: no-such-project"},
      {"list_repo_files", {{"projectId", "no-such-project"}}, "project not found: no-such-project"},
      {"create_project", {{"name", "n"}, {"key", "X1"}, {"repoPaths", json::array()}}, "invalid project key: X1"},
      {"create_project", {{"name", "n"}, {"key", "NW"}, {"repoPaths", {missing}}},
       "repo path does not exist: " + missing},
      {"add_project_repos", args({{"repoPaths", {plain}}}), "not a git repository (no .git in " + plain + ")"},
      {"set_agent_model", {{"projectId", "no-such-project"}, {"model", "m"}},
       "database error: FOREIGN KEY constraint failed"},
      {"delete_label", args({{"labelId", "no-such-label"}}), "label not found: no-such-label"},
      {"change_state", task_args("t", {{"newState", "finished"}}),
       "invalid args `newState` for command `change_state`: unknown variant `finished`, expected one of `backlog`, "
       "`todo`, `planning`, `in_progress`, `in_review`, `changes_requested`, `needs_attention`, `done`, `canceled`"},
  };
  for (const auto& failure : failures) {
    EXPECT_EQ(driver_.error(failure.command, failure.arguments), failure.error) << failure.command;
  }
  EXPECT_EQ(driver_.ok("get_project", args()).at("repoPaths"), json({api_, web_})) << "a refused call changes nothing";
}

TEST_F(BoardJourney, TheEnvironmentCheckFindsTheAgentOnThePath) {
  env_.hide_machine_program("claude");
  reset_discovery_caches();
  EXPECT_EQ(driver_.call("check_environment").text, R"({"claudeFound":false,"claudePath":null,"claudeVersion":null})");
  const fs::path claude = install_fake_program(env_.bin_dir(), "claude");
  reset_discovery_caches();
  EXPECT_EQ(driver_.ok("check_environment"),
            json({{"claudeFound", true}, {"claudePath", claude.string()}, {"claudeVersion", "1.0.0 (Claude Code)"}}));
  reset_discovery_caches();
}

}  // namespace
}  // namespace corvanite::testing
