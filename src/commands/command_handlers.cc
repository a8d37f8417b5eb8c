#include "commands/command_handlers.h"

#include "agent/discovery.h"
#include "commands/agent_command_handlers.h"
#include "commands/agent_job_handlers.h"
#include "commands/cloud_command_handlers.h"
#include "commands/command_table.h"
#include "commands/git_command_handlers.h"
#include "commands/integration_handlers.h"
#include "commands/mcp_commands.h"
#include "commands/path_validation.h"
#include "commands/project_commands.h"
#include "commands/project_json.h"
#include "commands/repo_files.h"
#include "commands/session_command_handlers.h"
#include "commands/settings_commands.h"
#include "commands/task_command_handlers.h"
#include "sync/sync_manager.h"

namespace corvanite {

void install_command_handlers(CommandTable& table) {
  install_task_command_handlers(table);

  // projects and repositories
  table.bind("list_projects", &list_projects);
  table.bind("create_project", &create_project);
  table.bind("get_project", &get_project);
  table.bind("add_project_repos", &add_project_repos);
  table.bind("remove_project_repo", &remove_project_repo);
  table.bind("archive_project", &archive_project);
  table.bind("unarchive_project", &unarchive_project);
  table.bind("list_directory", &list_directory);
  table.bind("list_repo_files", &list_repo_files);

  // settings
  table.bind("set_anthropic_api_key", &set_anthropic_api_key);
  table.bind("get_anthropic_api_key", &get_anthropic_api_key);
  table.bind("set_agent_model", &set_agent_model);
  table.bind("get_agent_model", &get_agent_model);
  table.bind("set_auto_accept_threshold", &set_auto_accept_threshold);
  table.bind("get_auto_accept_threshold", &get_auto_accept_threshold);
  table.bind("set_agent_image", &set_agent_image);
  table.bind("get_agent_image_setting", &get_agent_image_setting);
  table.bind("set_github_repo", &set_github_repo);
  table.bind("get_github_repo", &get_github_repo);
  table.bind("set_terminal_app", &set_terminal_app);
  table.bind("get_terminal_app", &get_terminal_app);
  table.bind("set_linear_api_key", &set_linear_api_key);
  table.bind("get_linear_api_key", &get_linear_api_key);
  table.bind("set_sandbox_enabled", &set_sandbox_enabled);
  table.bind("get_sandbox_enabled", &get_sandbox_enabled);

  // environment and sync
  table.bind("get_sync_status", [](AppState& state, std::string project_id) {
    return get_sync_status(state.sync, project_id);
  });
  table.bind("check_environment", &check_environment);
  table.bind("get_sandbox_availability", &get_sandbox_availability);
  table.bind("force_sync", [](AppState& state, std::string project_id) {
    force_sync(state.sync, project_id);
  });

  install_git_command_handlers(table);
  install_mcp_commands(table);
  install_integration_handlers(table);
  install_session_command_handlers(table);
  install_agent_command_handlers(table);
  install_agent_job_handlers(table);
  install_cloud_command_handlers(table);
}

}  // namespace corvanite
