/*
 * Stores and reads the agent and integration settings through the registry. A project's text
 * settings share two paths: set_cleaned_text trims the input before storing it, and get_text reads
 * a value back with a missing one turned into empty text. Which setting is meant is told by a
 * pointer to a Registry member, so the public functions are one line each. The API keys, the
 * sandbox flag and the auto-accept threshold depart from these paths where their values need other
 * handling.
 */
#include "commands/settings_commands.h"

#include <algorithm>
#include <string_view>

#include "agent/agent_settings.h"
#include "store/store_phases.h"
#include "util/text.h"

namespace corvanite {
namespace {

// The highest threshold that is stored; larger requests are lowered to it and not refused.
constexpr std::uint8_t kMaxAutoAcceptThreshold = 10;

using CleanedTextSetter = Result<void> (Registry::*)(std::string_view, std::optional<std::string_view>);
using TextReader = Result<std::optional<std::string>> (Registry::*)(std::string_view);

// The value without surrounding white space; none when nothing is left.
std::optional<std::string_view> cleaned_text(std::string_view value) {
  // The result is a view into the caller's text, not a copy, so that text must outlive it. For
  // example "  opus " gives "opus", and three spaces give none.
  const std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

Result<void> set_cleaned_text(AppState& state, const std::string& project_id, const std::string& value,
                              CleanedTextSetter setter) {
  // Cleaned before the registry phase begins; the view stays good through it because value belongs
  // to the caller, who waits for the result.
  const std::optional<std::string_view> cleaned = cleaned_text(value);
  // The setter is called through its member pointer, and none tells it that the setting has no
  // value.
  return with_registry(state.db, [&](Registry& registry) { return (registry.*setter)(project_id, cleaned); });
}

// A failed read stays an error; only a successful read without a value becomes empty text, so
// callers cannot tell an unset setting from an empty one.
Result<std::string> text_or_empty(Result<std::optional<std::string>> read) {
  if (!read) return std::unexpected(std::move(read).error());
  return std::move(*read).value_or(std::string());
}

Result<std::optional<std::string>> read_text(AppState& state, const std::string& project_id, TextReader reader) {
  return with_registry(state.db, [&](Registry& registry) { return (registry.*reader)(project_id); });
}

Result<std::string> get_text(AppState& state, const std::string& project_id, TextReader reader) {
  return text_or_empty(read_text(state, project_id, reader));
}

}  // namespace

Result<void> set_anthropic_api_key(AppState& state, const std::string& api_key) {
  // A blank key reaches the registry as an empty view and not as none, unlike the text settings
  // that go through set_cleaned_text.
  const std::string_view trimmed = trim_white_space(api_key);
  return with_registry(state.db, [&](Registry& registry) { return registry.set_anthropic_api_key(trimmed); });
}

Result<std::string> get_anthropic_api_key(AppState& state) {
  return anthropic_api_key(state.db);
}

Result<void> set_agent_model(AppState& state, const std::string& project_id, const std::string& model) {
  return set_cleaned_text(state, project_id, model, &Registry::set_agent_model);
}

Result<std::string> get_agent_model(AppState& state, const std::string& project_id) {
  return get_text(state, project_id, &Registry::read_agent_model);
}

Result<void> set_agent_image(AppState& state, const std::string& project_id, const std::string& image) {
  return set_cleaned_text(state, project_id, image, &Registry::set_agent_image);
}

Result<std::string> get_agent_image_setting(AppState& state, const std::string& project_id) {
  return get_text(state, project_id, &Registry::read_agent_image);
}

Result<void> set_github_repo(AppState& state, const std::string& project_id, const std::string& repo) {
  return set_cleaned_text(state, project_id, repo, &Registry::set_github_repo);
}

Result<std::string> get_github_repo(AppState& state, const std::string& project_id) {
  return get_text(state, project_id, &Registry::read_github_repo);
}

Result<void> set_terminal_app(AppState& state, const std::string& project_id, const std::string& app) {
  return set_cleaned_text(state, project_id, app, &Registry::set_terminal_app);
}

Result<std::string> get_terminal_app(AppState& state, const std::string& project_id) {
  return get_text(state, project_id, &Registry::read_terminal_app);
}

Result<void> set_linear_api_key(AppState& state, const std::string& project_id, const std::string& api_key) {
  // The key is handed on exactly as received, without the trimming done in set_cleaned_text.
  return with_registry(state.db, [&](Registry& registry) { return registry.set_linear_api_key(project_id, api_key); });
}

Result<std::string> get_linear_api_key(AppState& state, const std::string& project_id) {
  return get_text(state, project_id, &Registry::read_linear_api_key);
}

Result<void> set_sandbox_enabled(AppState& state, const std::string& project_id, bool enabled) {
  return with_registry(state.db, [&](Registry& registry) { return registry.set_sandbox_enabled(project_id, enabled); });
}

Result<bool> get_sandbox_enabled(AppState& state, const std::string& project_id) {
  return project_sandbox_enabled(state.db, project_id);
}

Result<void> set_auto_accept_threshold(AppState& state, const std::string& project_id,
                                       std::optional<std::uint8_t> threshold) {
  // A request of 14 becomes 10, while 7 and 0 stay as they are. No threshold at all is passed on
  // as none and is not the same as 0.
  if (threshold) threshold = std::min(*threshold, kMaxAutoAcceptThreshold);
  return with_registry(state.db,
                       [&](Registry& registry) { return registry.set_auto_accept_threshold(project_id, threshold); });
}

Result<std::optional<std::uint8_t>> get_auto_accept_threshold(AppState& state, const std::string& project_id) {
  // The optional is returned as it is, so the caller can tell an unset threshold from 0, which the
  // text getters do not allow for empty text.
  return with_registry(state.db, [&](Registry& registry) { return registry.read_auto_accept_threshold(project_id); });
}

}  // namespace corvanite
