#include "commands/command_table.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "commands/command_handlers.h"

namespace corvanite {

namespace {

using namespace arg;

constexpr Injected kNone = Injected::None;
constexpr Injected kState = Injected::State;
constexpr Injected kAppState = Injected::AppAndState;
constexpr RunsOn kMain = RunsOn::MainThread;
constexpr RunsOn kWorkers = RunsOn::Workers;

// Name, injected values, where it runs, named arguments in the handler's order.
constexpr std::array kCommandSpecs = {
    CommandSpec("list_projects", kState, kMain, {}),
    CommandSpec("create_project", kState, kMain, {text("name"), text("key"), text_list("repoPaths")}),
    CommandSpec("get_project", kState, kMain, {text("projectId")}),
    CommandSpec("add_project_repos", kState, kMain, {text("projectId"), text_list("repoPaths")}),
    CommandSpec("remove_project_repo", kState, kMain, {text("projectId"), text("repoPath")}),
    CommandSpec("archive_project", kState, kMain, {text("projectId")}),
    CommandSpec("unarchive_project", kState, kMain, {text("projectId")}),
    CommandSpec("list_tasks", kState, kMain, {text("projectId")}),
    CommandSpec("get_task", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("list_subtasks", kState, kMain, {text("projectId"), text("parentId")}),
    CommandSpec("list_all_subtasks", kState, kMain, {text("projectId")}),
    CommandSpec("create_task", kState, kMain, {text("projectId"), text("title"), optional_text("parentId")}),
    CommandSpec("set_title", kState, kMain, {text("projectId"), text("taskId"), text("title")}),
    CommandSpec("set_description", kState, kMain, {text("projectId"), text("taskId"), text("description")}),
    CommandSpec("change_state", kState, kMain, {text("projectId"), text("taskId"), task_state("newState")}),
    CommandSpec("set_priority", kState, kMain, {text("projectId"), text("taskId"), priority("priority")}),
    CommandSpec("set_assignee", kState, kMain, {text("projectId"), text("taskId"), optional_text("assignee")}),
    CommandSpec("add_label", kState, kMain, {text("projectId"), text("taskId"), text("label")}),
    CommandSpec("remove_label", kState, kMain, {text("projectId"), text("taskId"), text("label")}),
    CommandSpec("list_labels", kState, kMain, {text("projectId")}),
    CommandSpec("create_label", kState, kMain, {text("projectId"), text("name"), text("color")}),
    CommandSpec("delete_label", kState, kMain, {text("projectId"), text("labelId")}),
    CommandSpec("set_initiative", kState, kMain, {text("projectId"), text("taskId"), optional_text("initiative")}),
    CommandSpec("set_task_model", kState, kMain, {text("projectId"), text("taskId"), optional_text("model")}),
    CommandSpec("add_comment", kState, kMain, {text("projectId"), text("taskId"), text("body")}),
    CommandSpec("add_code_ref", kState, kMain, {text("projectId"), text("taskId"), code_ref("codeRef")}),
    CommandSpec("remove_code_ref", kState, kMain,
                {text("projectId"), text("taskId"), text("repo"), text("path"), optional_text("symbol")}),
    CommandSpec("list_events", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("rebuild_projections", kState, kMain, {text("projectId")}),
    CommandSpec("start_task", kAppState, kMain, {text("projectId"), text("taskId"), flag("plan")}),
    CommandSpec("resume_task", kAppState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("continue_with_prompt", kAppState, kMain, {text("projectId"), text("taskId"), text("prompt")}),
    CommandSpec("stop_session", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("session_input", kState, kMain, {text("taskId"), text("data")}),
    CommandSpec("session_resize", kState, kMain, {text("taskId"), u16("rows"), u16("cols")}),
    CommandSpec("session_output", kState, kMain, {text("taskId")}),
    CommandSpec("resolve_tool_approval", kState, kMain,
                {text("requestId"), text("decision"), optional_flag("rule"), optional_flag("auto")}),
    CommandSpec("session_exited", kState, kMain, {text("projectId"), text("taskId"), text("reason")}),
    CommandSpec("reconcile_project", kState, kMain, {text("projectId")}),
    CommandSpec("get_review", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("list_commits", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("commit_diff", kState, kMain, {text("projectId"), text("taskId"), text("repo"), text("sha")}),
    CommandSpec("branch_has_commits", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("add_review_comment", kState, kMain,
                {text("projectId"), text("taskId"), text("body"), optional_text("file"), optional_u32("line")}),
    CommandSpec("request_changes", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("rebase_with_ai", kAppState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("cancel_task", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("run_ai_review", kAppState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("generate_tasks_from_comment", kAppState, kMain, {text("projectId"), text("taskId"), text("comment")}),
    CommandSpec("ask_question", kAppState, kMain, {text("projectId"), text("taskId"), text("question")}),
    CommandSpec("request_ai_fix", kAppState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("planning_message", kAppState, kMain, {text("projectId"), text("taskId"), text("message")}),
    CommandSpec("planning_transcript", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("transcript_slice", kState, kMain,
                {text("projectId"), text("sessionId"), optional_text("from"), optional_text("to")}),
    CommandSpec("task_usage", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("list_repo_files", kState, kMain, {text("projectId")}),
    CommandSpec("list_skills", kState, kMain, {text("projectId")}),
    CommandSpec("resolve_code_refs", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("code_tree", kState, kMain, {text("projectId")}),
    CommandSpec("list_directory", kNone, kMain, {text("path")}),
    CommandSpec("seed_demo_tasks", kState, kMain, {text("projectId")}),
    CommandSpec("set_linear_api_key", kState, kMain, {text("projectId"), text("apiKey")}),
    CommandSpec("get_linear_api_key", kState, kMain, {text("projectId")}),
    CommandSpec("set_agent_model", kState, kMain, {text("projectId"), text("model")}),
    CommandSpec("get_agent_model", kState, kMain, {text("projectId")}),
    CommandSpec("set_terminal_app", kState, kMain, {text("projectId"), text("app")}),
    CommandSpec("get_terminal_app", kState, kMain, {text("projectId")}),
    CommandSpec("set_sandbox_enabled", kState, kMain, {text("projectId"), flag("enabled")}),
    CommandSpec("get_sandbox_enabled", kState, kMain, {text("projectId")}),
    CommandSpec("set_agent_image", kState, kMain, {text("projectId"), text("image")}),
    CommandSpec("get_agent_image_setting", kState, kMain, {text("projectId")}),
    CommandSpec("set_anthropic_api_key", kState, kMain, {text("apiKey")}),
    CommandSpec("get_anthropic_api_key", kState, kMain, {}),
    CommandSpec("set_auto_accept_threshold", kState, kMain, {text("projectId"), optional_u8("threshold")}),
    CommandSpec("get_auto_accept_threshold", kState, kMain, {text("projectId")}),
    CommandSpec("check_environment", kNone, kMain, {}),
    CommandSpec("get_sandbox_availability", kNone, kMain, {}),
    CommandSpec("open_in_terminal", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("popout_session", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("set_github_repo", kState, kMain, {text("projectId"), text("repo")}),
    CommandSpec("get_github_repo", kState, kMain, {text("projectId")}),
    CommandSpec("search_github_issues", kState, kMain, {text("projectId"), text("query")}),
    CommandSpec("import_github_issue", kState, kMain, {text("projectId"), i64("number")}),
    CommandSpec("import_all_github_issues", kState, kMain, {text("projectId")}),
    CommandSpec("create_github_pr", kState, kMain, {text("projectId"), text("taskId")}),
    CommandSpec("disable_cloud_sync", kState, kMain, {text("projectId")}),
    CommandSpec("get_sync_status", kState, kMain, {text("projectId")}),
    CommandSpec("force_sync", kState, kMain, {text("projectId")}),
    CommandSpec("merge_task", kAppState, kWorkers, {text("projectId"), text("taskId")}),
    CommandSpec("rebase_task", kAppState, kWorkers, {text("projectId"), text("taskId")}),
    CommandSpec("describe_tool_call", kState, kWorkers, {text("toolName"), json_value("toolInput"), text("cwd")}),
    CommandSpec("search_linear_issues", kState, kWorkers, {text("projectId"), text("query")}),
    CommandSpec("import_linear_issue", kState, kWorkers, {text("projectId"), text("issueId")}),
    CommandSpec("import_all_linear_issues", kState, kWorkers, {text("projectId")}),
    CommandSpec("sync_linear_issue", kState, kWorkers, {text("projectId"), text("issueId")}),
    CommandSpec("sync_all_linear_issues", kState, kWorkers, {text("projectId")}),
    CommandSpec("register_cloud", kNone, kWorkers,
                {text("serverUrl"), text("email"), text("password"), optional_text("name")}),
    CommandSpec("login_cloud", kNone, kWorkers, {text("serverUrl"), text("email"), text("password")}),
    CommandSpec("authenticate_cloud", kNone, kWorkers,
                {text("serverUrl"), text("subject"), text("email"), optional_text("name")}),
    CommandSpec("list_cloud_projects", kNone, kWorkers, {text("serverUrl"), text("token")}),
    CommandSpec("enable_cloud_sync", kState, kWorkers,
                {text("projectId"), text("serverUrl"), text("token"), optional_text("cloudProjectId")}),
};

static_assert(kCommandSpecs.size() == 101);

[[noreturn]] void wiring_defect(std::string_view what, std::string_view name) {
  std::fprintf(stderr, "command table: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace

std::span<const CommandSpec> command_specs() { return kCommandSpecs; }

std::string command_not_available_message(std::string_view name) {
  return "command " + std::string(name) + " is not available in this build";
}

std::string command_not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

CommandTable::CommandTable() {
  entries_.reserve(kCommandSpecs.size());
  by_name_.reserve(kCommandSpecs.size());
  for (const CommandSpec& spec : kCommandSpecs) {
    const std::string_view name = spec.name;
    entries_.push_back({&spec, [name](CommandCall&) -> CommandOutcome {
                          return std::unexpected(command_not_available_message(name));
                        }});
    if (!by_name_.emplace(name, entries_.size() - 1).second) wiring_defect("command listed twice", name);
  }
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  const auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &entries_[found->second];
}

CommandEntry& CommandTable::entry(std::string_view name) {
  const auto found = by_name_.find(name);
  if (found == by_name_.end()) wiring_defect("no such command", name);
  return entries_[found->second];
}

void CommandTable::set_handler(std::string_view name, CommandHandler handler) {
  CommandEntry& command = entry(name);
  command.handler = std::move(handler);
  command.built = true;
}

CommandTable make_command_table() {
  CommandTable table;
  install_command_handlers(table);
  return table;
}

}  // namespace corvanite
