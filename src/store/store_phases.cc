/*
 * A phase whose connection is not yet kept calls its keep function twice: with `opened` empty,
 * where null has the caller open one unlocked, then with it filled, to be moved into the cache.
 * The loaders below take the lock themselves, so call them without holding it.
 */
#include "store/store_phases.h"

#include <algorithm>
#include <memory>
#include <string>

#include "store/task_reads.h"

namespace corvanite {

Registry* kept_registry(StoreCache& cache, std::optional<Registry>& opened) {
  if (!cache.registry && opened) {
    cache.registry = std::make_shared<Registry>(std::move(*opened));
    // A moved-from optional still holds a value, so it is emptied explicitly.
    opened.reset();
  }
  return cache.registry.get();
}

ProjectStore* kept_project_store(StoreCache& cache, std::string_view project_id, std::optional<ProjectStore>& opened) {
  const std::string key(project_id);
  if (const auto found = cache.stores.find(key); found != cache.stores.end()) {
    found->second.last_used = ++cache.uses;
    return found->second.store.get();
  }
  if (!opened) return nullptr;
  // Reached only when a store is about to be added: with four kept at last_used 3, 7, 5 and 9, the
  // one at 3 goes.
  if (cache.stores.size() >= kKeptProjectStores) {
    const auto least_recent = std::min_element(cache.stores.begin(), cache.stores.end(), [](const auto& a, const auto& b) {
      return a.second.last_used < b.second.last_used;
    });
    cache.stores.erase(least_recent);
  }
  auto store = std::make_shared<ProjectStore>(std::move(*opened));
  opened.reset();
  ProjectStore* connection = store.get();
  cache.stores.emplace(key, StoreCache::KeptStore{std::move(store), ++cache.uses});
  return connection;
}

Result<Task> load_task_locked(Guarded<StoreCache>& db, std::string_view project_id, std::string_view task_id) {
  return with_project_store(db, project_id, [&](ProjectStore& store) { return load_task(store, task_id); });
}

Result<std::optional<Task>> load_parent_locked(Guarded<StoreCache>& db, std::string_view project_id,
                                                   const Task& task) {
  if (!task.parent_id) return std::optional<Task>();
  // A failed read of the parent returns its error here, so an empty optional only ever means a
  // top-level task.
  return std::optional<Task>(CORVANITE_TRY(load_task_locked(db, project_id, *task.parent_id)));
}

Result<Project> load_project_locked(Guarded<StoreCache>& db, std::string_view project_id) {
  return with_registry(db, [&](Registry& registry) { return registry.load_project(project_id); });
}

}  // namespace corvanite
