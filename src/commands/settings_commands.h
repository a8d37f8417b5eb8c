// The sixteen settings commands: the application's Anthropic API key and seven
// settings per project, read and written in the registry through one registry phase
// each. Setters clean the value first (see each); the per-project setters leave the
// check of the project to the registry's foreign key ("database error: FOREIGN KEY
// constraint failed"). Text getters answer "" for an unset value, never null.
// The two API keys are sealed at rest by the registry and never logged.
// Safe from any thread (the phases serialise the store work).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/app_state.h"
#include "util/error.h"

namespace corvanite {

// Trimmed; an empty key is stored as the empty text (the row is kept).
Result<void> set_anthropic_api_key(AppState& state, const std::string& api_key);
Result<std::string> get_anthropic_api_key(AppState& state);

// Trimmed; nothing left stores NULL (unset).
Result<void> set_agent_model(AppState& state, const std::string& project_id, const std::string& model);
Result<std::string> get_agent_model(AppState& state, const std::string& project_id);
Result<void> set_agent_image(AppState& state, const std::string& project_id, const std::string& image);
Result<std::string> get_agent_image_setting(AppState& state, const std::string& project_id);
Result<void> set_github_repo(AppState& state, const std::string& project_id, const std::string& repo);
Result<std::string> get_github_repo(AppState& state, const std::string& project_id);
Result<void> set_terminal_app(AppState& state, const std::string& project_id, const std::string& app);
Result<std::string> get_terminal_app(AppState& state, const std::string& project_id);

// Stored exactly as sent, blanks and the empty key included.
Result<void> set_linear_api_key(AppState& state, const std::string& project_id, const std::string& api_key);
Result<std::string> get_linear_api_key(AppState& state, const std::string& project_id);

Result<void> set_sandbox_enabled(AppState& state, const std::string& project_id, bool enabled);
// False for a project that never had the setting.
Result<bool> get_sandbox_enabled(AppState& state, const std::string& project_id);

// None switches automatic acceptance off; values above 10 are stored as 10.
Result<void> set_auto_accept_threshold(AppState& state, const std::string& project_id,
                                       std::optional<std::uint8_t> threshold);
Result<std::optional<std::uint8_t>> get_auto_accept_threshold(AppState& state, const std::string& project_id);

}  // namespace corvanite
