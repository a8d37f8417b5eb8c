#include "sync/sync_engine.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/json_parse.h"
#include "model/json_writer.h"
#include "store/connection_pool.h"
#include "store/task_numbers.h"
#include "sync/sync_cycle.h"
#include "sync/sync_transport.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

// Tells the server the highest number already used here, so that the permanent
// numbers it hands out continue above it. Best effort: a store that cannot be read
// skips it silently, a failed request leaves one warning line.
void seed_number_counter(const SyncTransport& transport, const SyncEngine& engine) {
  auto store = lease_project_store(engine.project_id);
  if (!store) return;
  const auto highest = max_task_number(**store);
  if (!highest || !*highest) return;
  if (auto seeded = transport.seed_project_number(engine.cloud_project_id, **highest); !seeded) {
    write_warning_line("seed_project_number on engine start failed (best-effort): " + seeded.error().display());
  }
}

bool lost_the_connection(const SyncCycleResult& result) {
  return !result && result.error().kind == SyncCycleError::Kind::Transient;
}

// The pulled events this engine has refused, each counted once (every full walk meets
// them again), and the latest of them. They stay in the status for the engine's life:
// they are lost to this installation, and a report that the next cycle took back
// would pass before the page asked for it. An event held back for its stamp is told
// only while the latest cycle holds it: it comes in once the clock is near it.
class RefusedEvents {
 public:
  void add(std::vector<RefusedEvent> refused) {
    held_.reset();
    for (RefusedEvent& event : refused) {
      if (event.held) {
        held_ = std::move(event);
        continue;
      }
      ids_.insert(event.event_id);
      latest_ = std::move(event);
    }
  }
  // "pulled event {id} refused: {reason}", or for several
  // "{n} pulled events refused, the latest {id}: {reason}", after the one held back
  // when there is one, joined by "; "; none before the first.
  std::optional<std::string> report() const {
    std::string text;
    if (held_) text = "pulled event " + held_->event_id + " refused: " + held_->reason;
    if (!ids_.empty()) {
      if (!text.empty()) text += "; ";
      if (ids_.size() == 1) {
        text += "pulled event " + latest_.event_id + " refused: " + latest_.reason;
      } else {
        text += std::to_string(ids_.size()) + " pulled events refused, the latest " + latest_.event_id + ": " +
                latest_.reason;
      }
    }
    if (text.empty()) return std::nullopt;
    return text;
  }

 private:
  std::set<std::string> ids_;
  RefusedEvent latest_;
  std::optional<RefusedEvent> held_;
};

// A cycle that went through still shows the refused events, as an error.
SyncStatus status_of(const SyncCycleResult& result, const RefusedEvents& refused) {
  if (result) {
    if (auto report = refused.report()) return SyncStatus::error(std::move(*report));
    return SyncStatus::synced(*result);
  }
  if (result.error().kind == SyncCycleError::Kind::Transient) return SyncStatus::offline();
  return SyncStatus::error(result.error().message);
}

}  // namespace

std::string to_json_text(const SyncStatus& status) {
  JsonWriter writer;
  writer.begin_object();
  switch (status.kind) {
    case SyncStatus::Kind::Synced:
      writer.string_field("status", "synced");
      writer.int_field("lastSyncedAt", status.last_synced_at);
      break;
    case SyncStatus::Kind::Syncing:
      writer.string_field("status", "syncing");
      break;
    case SyncStatus::Kind::Offline:
      writer.string_field("status", "offline");
      break;
    case SyncStatus::Kind::Error:
      writer.string_field("status", "error");
      writer.string_field("message", status.message);
      break;
    case SyncStatus::Kind::Disabled:
      writer.string_field("status", "disabled");
      break;
  }
  writer.end_object();
  return writer.take();
}

void to_json(nlohmann::json& out, const SyncStatus& status) { out = parse_json_value(to_json_text(status)).value_or(nullptr); }

void SyncEngineSignals::wake() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    wake_pending_ = true;
  }
  changed_.notify_all();
}

void SyncEngineSignals::stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  gate_.stop();
}

bool SyncEngineSignals::stop_requested() {
  std::lock_guard<std::mutex> hold(mutex_);
  return stop_;
}

bool SyncEngineSignals::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, timeout, [&] { return wake_pending_ || stop_; });
  wake_pending_ = false;
  return stop_;
}

void SyncEngineSignals::mark_finished() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

bool SyncEngineSignals::wait_finished(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, timeout, [&] { return finished_; });
}

void run_engine(const SyncEngineStart& start) {
  // The texts never change after the record is made; a copy needs no lock later.
  const SyncEngine engine = start.state->with([](const SyncEngine& state) { return state; });
  SyncTransport transport = new_sync_transport(engine.server_url, engine.token);
  transport.stop_with(std::shared_ptr<StopGate>(start.signals, &start.signals->gate()));
  seed_number_counter(transport, engine);
  RefusedEvents refused;
  // Edits that another installation made offline arrive with stamps older than the
  // pull cursor; a full walk brings them. It is due at start and then every
  // full_walk_interval, and one that lost the connection is tried again next cycle.
  auto next_full_walk = std::chrono::steady_clock::now();
  // Once stopped, the transport sends nothing more and abandons its request under
  // way: the cycle ends there, and the loop ends after it.
  do {
    start.state->with([](SyncEngine& state) { state.status = SyncStatus::syncing(); });
    const auto cycle_start = std::chrono::steady_clock::now();
    const bool full_walk = cycle_start >= next_full_walk;
    std::vector<RefusedEvent> refused_now;
    const SyncCycleResult result = sync_once(transport, engine.project_id, engine.cloud_project_id, start.app,
                                             full_walk ? PullStart::FullWalk : PullStart::AfterCursor, &refused_now);
    if (full_walk && !lost_the_connection(result)) next_full_walk = cycle_start + start.timing.full_walk_interval;
    refused.add(std::move(refused_now));
    const SyncStatus status = status_of(result, refused);
    start.state->with([&](SyncEngine& state) { state.status = status; });
  } while (!start.signals->wait_for(start.timing.interval));
  start.signals->mark_finished();
}

}  // namespace corvanite
