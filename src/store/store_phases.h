// One store phase of a command: take the lock of the command path's StoreCache, get
// its connection (opening and keeping it on first use), run one unit of work on it,
// release the lock. Safe from any thread; the lock serialises every phase, and a
// connection is only used inside its phase. Locks are never nested: a command that
// needs two phases (registry, then a project store) runs them one after the other.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "model/task.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "store/store_cache.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

// The cache's registry connection, opened with open_registry on first use and kept.
// A failed open leaves the slot empty, so that the next phase tries again. Call it
// only while holding the cache's lock.
Result<Registry*> cached_registry(StoreCache& cache);

// Runs `open` (StoreCache& -> Result<Connection*>) and then `work`
// (Connection& -> Result<T>) under the lock; an open failure is returned without
// running the work. The shape both phases share: with_registry below, and the project
// store's phase (with `cached_project_store(cache, project_id)` as its opener).
template <typename Open, typename Work>
auto in_store_phase(Guarded<StoreCache>& db, Open&& open, Work&& work) {
  using Connection = std::remove_pointer_t<typename std::invoke_result_t<Open, StoreCache&>::value_type>;
  using Result = std::invoke_result_t<Work, Connection&>;
  return db.with([&](StoreCache& cache) -> Result {
    auto connection = std::forward<Open>(open)(cache);
    if (!connection) return std::unexpected(std::move(connection).error());
    return std::forward<Work>(work)(**connection);
  });
}

// The cache's event store of one project, opened with open_project_store on first use
// (which creates its folder and file) and kept under the id exactly as given while it
// is among the kKeptProjectStores used last; opening another closes the one used
// least recently. A failed open leaves the cache as it was. The store is valid until
// the lock is released. Call it only while holding the cache's lock.
Result<ProjectStore*> cached_project_store(StoreCache& cache, std::string_view project_id);

// One registry phase: work(Registry&) -> Result<T>, under the lock.
template <typename Work>
auto with_registry(Guarded<StoreCache>& db, Work&& work) {
  return in_store_phase(db, cached_registry, std::forward<Work>(work));
}

// One project-store phase: work(ProjectStore&) -> Result<T>, under the lock.
template <typename Work>
auto with_project_store(Guarded<StoreCache>& db, std::string_view project_id, Work&& work) {
  return in_store_phase(
      db, [project_id](StoreCache& cache) { return cached_project_store(cache, project_id); },
      std::forward<Work>(work));
}

// One task as load_task reads it (childCount and numberPending filled), in one
// project-store phase; for the commands that run on worker threads.
Result<Task> load_task_locked(Guarded<StoreCache>& db, std::string_view project_id, std::string_view task_id);

// The parent of a sub-task, from the same project, in one project-store phase; none
// for a top-level task.
Result<std::optional<Task>> load_parent_locked(Guarded<StoreCache>& db, std::string_view project_id,
                                                   const Task& task);

// The project as get_project reads it, in one registry phase; for the commands of
// other subsystems (merge, rebase, cloud enable) that run on worker threads.
Result<Project> load_project_locked(Guarded<StoreCache>& db, std::string_view project_id);

}  // namespace corvanite
