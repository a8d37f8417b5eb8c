// The settings an agent launch reads from the registry: the project's model, image,
// sandbox switch and terminal application, and the application's Anthropic API key.
// Each is one registry phase. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/store_cache.h"
#include "util/error.h"
#include "util/guarded.h"

namespace corvanite {

// None when unset.
Result<std::optional<std::string>> project_agent_model(Guarded<StoreCache>& db, std::string_view project_id);
Result<std::optional<std::string>> project_agent_image(Guarded<StoreCache>& db, std::string_view project_id);
Result<std::optional<std::string>> project_terminal_app(Guarded<StoreCache>& db, std::string_view project_id);

// False for a project that never had the setting.
Result<bool> project_sandbox_enabled(Guarded<StoreCache>& db, std::string_view project_id);

// The stored key, "" when unset.
Result<std::string> anthropic_api_key(Guarded<StoreCache>& db);

}  // namespace corvanite
