// The sync part of AppState: the running sync engine of each cloud-linked project,
// keyed by project id, and the application handle the engines tell the page with
// ("tasks://updated", "task://updated"). Every function is safe from any thread and
// returns at once; none waits for an engine or the network. Each lock (`engines`,
// `app_handle`, an engine's record and its signals) is held for one lookup or change
// and never while another is taken: a handle is copied or taken out of the map, and
// signalled or read after its lock is released. An engine thread takes only its own
// record's and signals' locks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sync/sync_engine.h"
#include "util/event_emitter.h"
#include "util/guarded.h"

namespace corvanite {

// What the manager holds of one running engine; the engine thread keeps its own
// references, so dropping the handle does not end it: only the stop signal does.
struct SyncEngineHandle {
  std::shared_ptr<Guarded<SyncEngine>> engine;
  std::shared_ptr<SyncEngineSignals> signals;
};

struct SyncManager {
  std::shared_ptr<Guarded<std::unordered_map<std::string, SyncEngineHandle>>> engines =
      std::make_shared<Guarded<std::unordered_map<std::string, SyncEngineHandle>>>();
  // Empty (a handle that sends nothing) until set_app_handle runs.
  std::shared_ptr<Guarded<AppHandle>> app_handle = std::make_shared<Guarded<AppHandle>>();
  // The rest between cycles of engines started from now on. Set before any engine
  // starts (tests shorten it); not guarded.
  SyncTiming timing;
};

// Stores the handle for engines started from now on, replacing an earlier one.
void set_app_handle(SyncManager& manager, AppHandle app);

// Starts one engine for every registered project (archived ones included) that has a
// cloud link and a token; projects whose data cannot be read are skipped silently.
void start_all_engines(SyncManager& manager);

// Starts the project's engine, stopping one that already runs for it.
void start_project_sync(SyncManager& manager, std::string_view project_id, std::string_view cloud_project_id,
                        std::string_view server_url, std::string_view token);

// Creates an engine's shared parts and starts its thread, detached.
SyncEngineHandle new_sync_engine(std::string_view project_id, std::string_view cloud_project_id,
                                 std::string_view server_url, std::string_view token, AppHandle app,
                                 SyncTiming timing);

// Signals the project's engine to stop and forgets it; nothing when none runs.
void stop_project_sync(SyncManager& manager, std::string_view project_id);

// Empties the engine map and signals every engine to stop; does not wait for them.
void stop_all_engines(SyncManager& manager);

// Wakes the project's engine for an immediate cycle; nothing when none runs.
void notify_local_change(SyncManager& manager, std::string_view project_id);

// The command `force_sync`: the same as notify_local_change.
void force_sync(SyncManager& manager, std::string_view project_id);

// The command `get_sync_status`: the engine's current status, or disabled.
SyncStatus get_sync_status(SyncManager& manager, std::string_view project_id);

// A copy of the engine's current status.
SyncStatus engine_status(const SyncEngineHandle& handle);

}  // namespace corvanite
