/*
 * Reads one agent setting per function by handing with_registry a lambda that calls the matching
 * Registry method. The optional text settings share read_text, which takes that method as a member
 * pointer, so a further one needs only a one-line wrapper. The sandbox switch and the API key have
 * other result types and call with_registry themselves.
 */
#include "agent/agent_settings.h"

#include "store/store_phases.h"

namespace corvanite {
namespace {

using TextReader = Result<std::optional<std::string>> (Registry::*)(std::string_view);

Result<std::optional<std::string>> read_text(Guarded<StoreCache>& db, std::string_view project_id,
                                             TextReader reader) {
  return with_registry(db, [&](Registry& registry) { return (registry.*reader)(project_id); });
}

}  // namespace

Result<std::optional<std::string>> project_agent_model(Guarded<StoreCache>& db, std::string_view project_id) {
  return read_text(db, project_id, &Registry::read_agent_model);
}

Result<std::optional<std::string>> project_agent_image(Guarded<StoreCache>& db, std::string_view project_id) {
  return read_text(db, project_id, &Registry::read_agent_image);
}

Result<std::optional<std::string>> project_terminal_app(Guarded<StoreCache>& db, std::string_view project_id) {
  return read_text(db, project_id, &Registry::read_terminal_app);
}

Result<bool> project_sandbox_enabled(Guarded<StoreCache>& db, std::string_view project_id) {
  return with_registry(db, [&](Registry& registry) { return registry.read_sandbox_enabled(project_id); });
}

Result<std::string> anthropic_api_key(Guarded<StoreCache>& db) {
  // A failed read returns here with its error, so the empty string below stands only for a
  // successful read that found no key.
  auto key = CORVANITE_TRY(with_registry(db, [](Registry& registry) { return registry.read_anthropic_api_key(); }));
  return std::move(key).value_or(std::string());
}

}  // namespace corvanite
