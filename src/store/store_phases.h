// One store phase of a command: take the lock of the command path's StoreCache, get
// its connection, run one unit of work on it, release the lock. Safe from any
// thread; the lock serialises every phase, and a connection is only used inside its
// phase. Locks are never nested: a command that needs two phases (registry, then a
// project store) runs them one after the other. A connection that the cache does not
// keep is opened before the lock is taken, since a first open of a file sets it up
// under the file's own set-up lock (file_setup.h), which for a large file upgrades it
// for seconds: the phases of other projects go on meanwhile.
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

// The cache's registry connection, kept from its first use on: the kept one, else
// `opened` (a connection that open_registry opened), which is kept from now on; null
// when none is kept and nothing was opened. A connection kept meanwhile by another
// phase is used, and `opened` left to close. Call it only while holding the cache's
// lock.
Registry* kept_registry(StoreCache& cache, std::optional<Registry>& opened);

// The cache's event store of one project, kept under the id exactly as given while
// it is among the kKeptProjectStores used last: the kept one, else `opened` (a store
// of the project that open_project_store opened) which is kept from now on, closing
// the one used least recently; null when none is kept and nothing was opened. A
// store opened meanwhile by another phase is used, and `opened` left to close. The
// store is valid until the lock is released. Call it only while holding the cache's
// lock.
ProjectStore* kept_project_store(StoreCache& cache, std::string_view project_id, std::optional<ProjectStore>& opened);

// One phase on a connection that the cache keeps: work(Connection&) -> Result<T>,
// under the lock. keep(cache, opened) is kept_registry or kept_project_store; when it
// finds none, open() -> Result<Connection> opens one with the lock released, and the
// phase runs on what keep finds then. A failed open leaves the cache as it was.
template <typename Connection, typename Keep, typename Open, typename Work>
auto with_kept_connection(Guarded<StoreCache>& db, Keep&& keep, Open&& open, Work&& work) {
  using Result = std::invoke_result_t<Work, Connection&>;
  std::optional<Connection> opened;  // outlives the phase: one left unused closes after the lock
  const auto phase = [&](StoreCache& cache) -> std::optional<Result> {
    Connection* connection = keep(cache, opened);
    if (connection == nullptr) return std::nullopt;
    return work(*connection);
  };
  if (std::optional<Result> done = db.with(phase)) return std::move(*done);
  auto connection = open();
  if (!connection) return Result(std::unexpected(std::move(connection).error()));
  opened.emplace(std::move(*connection));
  return std::move(*db.with(phase));  // finds a connection now: `opened`, or one kept meanwhile
}

// One registry phase: work(Registry&) -> Result<T>, under the lock. The registry is
// opened (which creates its folder and file) on first use, then kept.
template <typename Work>
auto with_registry(Guarded<StoreCache>& db, Work&& work) {
  return with_kept_connection<Registry>(db, kept_registry, open_registry, std::forward<Work>(work));
}

// One project-store phase: work(ProjectStore&) -> Result<T>, under the lock. When the
// cache keeps no store of the project, it is opened (which creates its folder and
// file), then kept.
template <typename Work>
auto with_project_store(Guarded<StoreCache>& db, std::string_view project_id, Work&& work) {
  return with_kept_connection<ProjectStore>(
      db,
      [&](StoreCache& cache, std::optional<ProjectStore>& opened) {
        return kept_project_store(cache, project_id, opened);
      },
      [&] { return open_project_store(project_id); }, std::forward<Work>(work));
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
