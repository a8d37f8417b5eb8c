/*
 * Ties each command name to the function that runs it, along with its argument spellings and the
 * markers for state and for where it runs. Most rows point straight at a function. The two sync
 * rows use lambdas instead, because their functions take the sync member of AppState rather than
 * the whole state.
 */
#include "commands/settings_rows.h"

#include "agent/discovery.h"
#include "commands/command_row.h"
#include "commands/settings_commands.h"
#include "sync/sync_manager.h"

namespace corvanite {

// Argument spellings follow the order of the function's parameters after AppState: set_agent_image
// lists projectId, then image. Both are text, so a swapped pair would still have matching types.
CommandRows settings_rows() {
  using namespace command_spelling;
  return {
    // settings
    command({"set_anthropic_api_key", kState, kMain, {text("apiKey")}}, &set_anthropic_api_key),
    command({"get_anthropic_api_key", kState, kMain, {}}, &get_anthropic_api_key),
    command({"set_agent_model", kState, kMain, {text("projectId"), text("model")}}, &set_agent_model),
    command({"get_agent_model", kState, kMain, {text("projectId")}}, &get_agent_model),
    command({"set_auto_accept_threshold", kState, kMain, {text("projectId"), optional_u8("threshold")}},
            &set_auto_accept_threshold),
    command({"get_auto_accept_threshold", kState, kMain, {text("projectId")}}, &get_auto_accept_threshold),
    command({"set_agent_image", kState, kMain, {text("projectId"), text("image")}}, &set_agent_image),
    command({"get_agent_image_setting", kState, kMain, {text("projectId")}}, &get_agent_image_setting),
    command({"set_github_repo", kState, kMain, {text("projectId"), text("repo")}}, &set_github_repo),
    command({"get_github_repo", kState, kMain, {text("projectId")}}, &get_github_repo),
    command({"set_terminal_app", kState, kMain, {text("projectId"), text("app")}}, &set_terminal_app),
    command({"get_terminal_app", kState, kMain, {text("projectId")}}, &get_terminal_app),
    command({"set_linear_api_key", kState, kMain, {text("projectId"), text("apiKey")}}, &set_linear_api_key),
    command({"get_linear_api_key", kState, kMain, {text("projectId")}}, &get_linear_api_key),
    command({"set_sandbox_enabled", kState, kMain, {text("projectId"), flag("enabled")}}, &set_sandbox_enabled),
    command({"get_sandbox_enabled", kState, kMain, {text("projectId")}}, &get_sandbox_enabled),

    // environment and sync
    command({"get_sync_status", kState, kMain, {text("projectId")}},
            [](AppState& state, std::string project_id) {
              // The id arrives by value and the sync state is picked out here, so get_sync_status
              // needs no knowledge of AppState.
              return get_sync_status(state.sync, project_id);
            }),
    command({"check_environment", kNone, kTaskQueue, {}}, &check_environment),
    command({"get_sandbox_availability", kNone, kMain, {}}, &get_sandbox_availability),
    command({"force_sync", kState, kMain, {text("projectId")}},
            [](AppState& state, std::string project_id) {
              // Nothing is returned, so the command's answer carries no result of the sync.
              force_sync(state.sync, project_id);
            }),
  };
}

}  // namespace corvanite
