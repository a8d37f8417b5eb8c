/*
 * Opens the registry on first use, keeps it in the StoreCache and loads projects through it.
 */
#include "commands/store_phases.h"

#include <memory>

namespace corvanite {

StoreResult<Registry*> cached_registry(StoreCache& cache) {
  if (!cache.registry) {
    auto opened = open_registry();
    // A failed open leaves the cache empty, so the next call tries again.
    if (!opened) return std::unexpected(std::move(opened).error());
    cache.registry = std::make_shared<Registry>(std::move(*opened));
  }
  return cache.registry.get();
}

StoreResult<Project> load_project_locked(Guarded<StoreCache>& db, std::string_view project_id) {
  return with_registry(db, [&](Registry& registry) { return registry.load_project(project_id); });
}

}  // namespace corvanite
