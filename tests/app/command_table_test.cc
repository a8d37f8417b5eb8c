// The command table's shape as the command list fixes it: 105 names, 15 of them
// asynchronous and 21 in their task's queue, the injected values, and lookups that
// match whole names only.
#include <set>

#include <gtest/gtest.h>

#include "commands/command_row.h"
#include "commands/command_table.h"

namespace corvanite {
namespace {

std::set<std::string> names_where(bool (*pick)(const CommandSignature&)) {
  std::set<std::string> names;
  for (const CommandSignature& spec : command_signatures()) {
    if (pick(spec)) names.emplace(spec.name);
  }
  return names;
}

TEST(CommandTable, HasTheListedCommandsWithTheirInjectedValuesAndThreads) {
  EXPECT_EQ(command_signatures().size(), 105u);
  EXPECT_EQ(names_where([](const CommandSignature&) { return true; }).size(), 105u) << "names are unique";
  EXPECT_EQ(names_where([](const CommandSignature& s) { return s.runs_on == RunsOn::Workers; }),
            (std::set<std::string>{"merge_task", "rebase_task", "describe_tool_call", "search_linear_issues",
                                   "import_linear_issue", "import_all_linear_issues", "sync_linear_issue",
                                   "sync_all_linear_issues", "register_cloud", "login_cloud", "authenticate_cloud",
                                   "list_cloud_projects", "enable_cloud_sync", "search_task_texts", "list_skills"}));
  // The commands that run child programs (git, gh, the agent's version check, the login
  // shell), and task_usage, which reads a task's whole history and its transcripts.
  EXPECT_EQ(names_where([](const CommandSignature& s) { return s.runs_on == RunsOn::TaskQueue; }),
            (std::set<std::string>{"start_task", "resume_task", "continue_with_prompt", "stop_session",
                                   "session_exited", "cancel_task", "popout_session", "request_ai_fix",
                                   "rebase_with_ai", "get_review", "list_commits", "commit_diff",
                                   "branch_has_commits", "reconcile_project", "resolve_code_refs", "list_repo_files",
                                   "search_github_issues", "import_github_issue", "import_all_github_issues",
                                   "create_github_pr", "check_environment", "task_usage"}));
  EXPECT_EQ(names_where([](const CommandSignature& s) { return s.injected == Injected::None; }),
            (std::set<std::string>{"list_directory", "check_environment", "get_sandbox_availability",
                                   "register_cloud", "login_cloud", "authenticate_cloud", "list_cloud_projects"}));
  EXPECT_EQ(names_where([](const CommandSignature& s) { return s.injected == Injected::AppAndState; }),
            (std::set<std::string>{"start_task", "resume_task", "continue_with_prompt", "rebase_with_ai",
                                   "run_ai_review", "generate_tasks_from_comment", "ask_question", "request_ai_fix",
                                   "planning_message", "merge_task", "rebase_task"}));
  for (const CommandSignature& spec : command_signatures()) {
    EXPECT_GE(spec.name.size(), 8u) << spec.name;
    EXPECT_LE(spec.name.size(), 27u) << spec.name;
  }
}

TEST(CommandTable, FindsWholeNamesOnly) {
  const CommandTable table;
  ASSERT_NE(table.find("get_task"), nullptr);
  EXPECT_EQ(table.find("get_task")->spec->name, "get_task");
  for (const char* near_miss : {"get_Task", "get_task ", " get_task", "get_tas", "get_tasks", ""}) {
    EXPECT_EQ(table.find(near_miss), nullptr) << '"' << near_miss << '"';
  }
}

// The check a row's handler passes while it is compiled: injected values first, then
// one parameter of its kind's type per named argument, in order, and nothing more.
using command_binding::handler_fits;
constexpr CommandSignature kResize("session_resize", Injected::State, RunsOn::MainThread,
                              {arg::text("taskId"), arg::u16("rows"), arg::u16("cols")});
using Resize = void (*)(AppState&, const std::string&, std::uint16_t, std::uint16_t);
static_assert(handler_fits<Resize>(kResize));
static_assert(handler_fits<void (*)(std::shared_ptr<AppState>, std::string, std::uint16_t, std::uint16_t)>(kResize));
static_assert(!handler_fits<void (*)(const std::string&, std::uint16_t, std::uint16_t)>(kResize), "state missing");
static_assert(!handler_fits<void (*)(AppState&, const std::string&, std::uint16_t)>(kResize), "argument missing");
static_assert(!handler_fits<void (*)(AppState&, const std::string&, std::uint16_t, std::uint16_t, bool)>(kResize),
              "argument too many");
static_assert(!handler_fits<void (*)(AppState&, const std::string&, std::optional<std::uint32_t>, std::uint16_t)>(
                  kResize),
              "wrong kind");
static_assert(!handler_fits<void (*)(const AppHandle&, AppState&, const std::string&, std::uint16_t, std::uint16_t)>(
                  kResize),
              "handle not injected");

// The page's names for reply types: records by their page name, wrapped in lists and
// optionals; what the page has no name for stays unknown, also inside a list.
struct Unnamed {};
static_assert(reply_type::of<std::expected<std::vector<Task>, std::string>> == "Task[]");
static_assert(reply_type::of<std::vector<Event>> == "TaskEvent[]");
static_assert(reply_type::of<std::optional<std::string>> == "string | null");
static_assert(reply_type::of<std::expected<void, std::string>> == "null");
static_assert(reply_type::of<void> == "null");
static_assert(reply_type::of<std::uint64_t> == "number");
static_assert(reply_type::of<const bool&> == "boolean");
static_assert(reply_type::of<std::vector<Unnamed>> == "unknown");
static_assert(reply_type::of<std::optional<Unnamed>> == "unknown");

// The build's table leaves no command answering that it is missing.
TEST(CommandTable, EveryCommandHasItsHandlerInThisBuild) {
  const CommandTable table = make_command_table();
  for (const CommandEntry& entry : table.entries()) EXPECT_TRUE(entry.built) << entry.spec->name;
  EXPECT_FALSE(CommandTable().entries().front().built);
}

}  // namespace
}  // namespace corvanite
