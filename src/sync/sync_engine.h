// One cloud-linked project's sync engine: its shared state (the status the front end
// reads), its wake-up and stop signals, and run_engine, the loop that seeds the
// server's number counter once and then runs one sync cycle at start, after every
// wait of `interval`, and whenever woken. The first cycle, and the first one after
// each `full_walk_interval`, pulls the server's whole event list (a full walk). The state and the signals are shared by the
// engine thread and the sync manager; each is safe from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "sync/stop_gate.h"
#include "util/event_emitter.h"
#include "util/guarded.h"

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

// {"status":"synced","lastSyncedAt":t}, {"status":"error","message":m}, or
// {"status":...} alone for syncing, offline and disabled: "status" always first,
// which is the form the command result takes.
std::string to_json_text(const SyncStatus& status);
// The same as a value tree (keys sorted).
void to_json(nlohmann::json& out, const SyncStatus& status);

// The state of one running engine, shared by the engine and the manager. The texts
// are those the engine was started with; only the engine writes `status`.
struct SyncEngine {
  std::string project_id;
  std::string cloud_project_id;
  std::string server_url;
  std::string token;
  SyncStatus status = SyncStatus::syncing();
};

// The wake-up and stop signals of one engine. A wake given while the engine is not
// waiting is kept (at most one) and ends its next wait at once; stopping also ends a
// wait in progress, abandons the engine's request under way, and returns once
// nothing it fetched is being stored (its stop gate).
class SyncEngineSignals {
 public:
  void wake();
  void stop();
  bool stop_requested();
  StopGate& gate() { return gate_; }
  // Waits until woken, stopped, or the timeout passes; consumes a stored wake.
  // Returns true when the engine should stop.
  bool wait_for(std::chrono::milliseconds timeout);

  // Set by the engine thread as its last step, so that whoever stopped it can wait
  // for it to let go of the stores (tests do, before their data folder goes).
  void mark_finished();
  bool wait_finished(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool wake_pending_ = false;  // guarded by mutex_
  bool stop_ = false;          // guarded by mutex_
  bool finished_ = false;      // guarded by mutex_
  StopGate gate_;
};

// How long an engine rests between cycles, and how often a cycle walks the server's
// whole list; tests shorten or lengthen them.
struct SyncTiming {
  std::chrono::milliseconds interval{10'000};
  std::chrono::milliseconds full_walk_interval{30 * 60'000};
};

// What an engine thread is started with; the manager keeps `state` and `signals` too.
struct SyncEngineStart {
  AppHandle app;  // sends nothing when the engine started before the host was ready
  std::shared_ptr<Guarded<SyncEngine>> state;
  std::shared_ptr<SyncEngineSignals> signals;
  SyncTiming timing;
};

// The body of an engine thread; returns once the stop signal is seen after a wait.
// From the stop on it sends no request and stores nothing it fetched: a cycle under
// way ends with its request under way, or at its next one.
// A cycle that refused pulled events shows them as an error in the status
// ("pulled event {id} refused: {reason}") from then on, for the engine's life; one
// held back for its stamp, while it is held.
void run_engine(const SyncEngineStart& start);

}  // namespace corvanite
