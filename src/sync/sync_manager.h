// The sync part of AppState: the running sync engine of each cloud-linked project,
// keyed by project id, and the application handle the engines send "task://updated"
// with. Every function is safe from any thread and returns at once; none waits for an
// engine or the network. Lock order: `engines` may be held while an engine's record or
// signals are taken, never the other way round.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/event_emitter.h"
#include "app/guarded.h"

namespace corvanite {

// What the front end is told about a project's sync.
struct SyncStatus {
  enum class Kind { Synced, Syncing, Offline, Error, Disabled };
  Kind kind = Kind::Disabled;
  std::int64_t last_synced_at = 0;  // Synced only: end of the last good cycle, ms
  std::string message;              // Error only: why the last cycle failed for good

  static SyncStatus synced(std::int64_t at) { return {Kind::Synced, at, {}}; }
  static SyncStatus syncing() { return {Kind::Syncing, 0, {}}; }
  static SyncStatus offline() { return {Kind::Offline, 0, {}}; }
  static SyncStatus error(std::string message) { return {Kind::Error, 0, std::move(message)}; }
  static SyncStatus disabled() { return {Kind::Disabled, 0, {}}; }

  bool operator==(const SyncStatus&) const = default;
};

// {"status": "synced", "lastSyncedAt": t}, {"status": "error", "message": m}, or
// {"status": ...} alone for syncing, offline and disabled.
void to_json(nlohmann::json& out, const SyncStatus& status);

// The state of one running engine, shared by the engine and the manager.
struct SyncEngine {
  std::string project_id;
  std::string cloud_project_id;
  std::string server_url;
  std::string token;
  SyncStatus status = SyncStatus::syncing();
};

// The wake-up and stop signals of one engine. A wake given while the engine is not
// waiting is kept (at most one) and ends its next wait at once; stopping also ends a
// wait in progress.
class SyncEngineSignals {
 public:
  void wake();
  void stop();
  bool stop_requested();
  // Waits until woken, stopped, or the timeout passes; consumes a stored wake.
  // Returns true when the engine should stop.
  bool wait_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wake_pending_ = false;  // guarded by mutex_
  bool stop_ = false;          // guarded by mutex_
};

// What the manager holds of one running engine; the engine keeps its own references.
struct SyncEngineHandle {
  std::shared_ptr<Guarded<SyncEngine>> engine;
  std::shared_ptr<SyncEngineSignals> signals;
};

struct SyncManager {
  std::shared_ptr<Guarded<std::unordered_map<std::string, SyncEngineHandle>>> engines =
      std::make_shared<Guarded<std::unordered_map<std::string, SyncEngineHandle>>>();
  // Empty (a handle that sends nothing) until set_app_handle runs.
  std::shared_ptr<Guarded<AppHandle>> app_handle = std::make_shared<Guarded<AppHandle>>();
};

// Stores the handle for engines started from now on, replacing an earlier one.
void set_app_handle(SyncManager& manager, AppHandle app);

// Starts one engine for every registered project that has a cloud link and a token.
void start_all_engines(SyncManager& manager);

// Empties the engine map and signals every engine to stop; does not wait for them.
void stop_all_engines(SyncManager& manager);

// Wakes the project's engine for an immediate cycle; nothing when none runs.
void notify_local_change(SyncManager& manager, std::string_view project_id);

// The command `force_sync`: the same as notify_local_change.
void force_sync(SyncManager& manager, std::string_view project_id);

// The command `get_sync_status`: the engine's current status, or disabled.
SyncStatus get_sync_status(SyncManager& manager, std::string_view project_id);

}  // namespace corvanite
