#include "sync/sync_cycle.h"

#include <algorithm>
#include <future>
#include <utility>
#include <vector>

#include "model/content_bounds.h"
#include "model/event_payload.h"
#include "model/page_events.h"
#include "store/connection_pool.h"
#include "store/event_append.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "store/sync_exchange.h"
#include "store/task_numbers.h"
#include "util/clock.h"

namespace corvanite {
namespace {

template <typename T>
using CycleStep = std::expected<T, SyncCycleError>;

// A failed store step ends the cycle with the store's own text, without a prefix.
template <typename T>
CycleStep<T> from_store(Result<T> result) {
  if (!result) return std::unexpected(SyncCycleError::permanent(result.error().message()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A failed request ends the cycle as transient or permanent.
template <typename T>
CycleStep<T> from_request(std::string_view operation, SyncResult<T> result) {
  if (!result) return std::unexpected(classify_sync_error(operation, result.error()));
  return std::move(*result);
}

// One store step on a kept connection, lent to this step alone.
template <typename Work>
auto in_project_store(std::string_view project_id, Work&& work) -> decltype(work(std::declval<ProjectStore&>())) {
  Lease<ProjectStore> store = CORVANITE_TRY(lease_project_store(project_id));
  return std::forward<Work>(work)(*store);
}

template <typename Work>
auto in_registry(Work&& work) -> decltype(work(std::declval<Registry&>())) {
  Lease<Registry> registry = CORVANITE_TRY(lease_registry());
  return std::forward<Work>(work)(*registry);
}

SyncCursor cursor_at(std::int64_t wall, std::int64_t counter, std::string replica_id, std::string event_id) {
  return {wall, counter, std::move(replica_id), std::move(event_id)};
}

// A step of a cycle on a thread of its own, beside the requests of the cycle's thread.
template <typename Step>
auto beside(Step step) {
  return std::async(std::launch::async, std::move(step));
}

// One page of the push: its events read from the store and written as the bodies of
// its requests, with the cursor at its last event.
struct PushPage {
  std::vector<std::string> bodies;
  SyncCursor last;
  bool full = false;  // a whole page: more events may follow it
};

CycleStep<PushPage> read_push_page(std::string_view project_id, const SyncCursor& after) {
  std::vector<Event> events = CORVANITE_TRY(from_store(in_project_store(
      project_id, [&](ProjectStore& store) { return events_after_cursor(store, after, kPushPageSize); })));
  PushPage page;
  if (events.empty()) return page;
  page.full = static_cast<std::int64_t>(events.size()) == kPushPageSize;
  const Event& last = events.back();
  page.last = cursor_at(last.hlc.wall, last.hlc.counter, last.replica_id, last.id);
  page.bodies = write_push_requests(std::move(events));
  return page;
}

}  // namespace

// The events after the push cursor are read a page at a time (one statement) and
// sent in batches of kPushBatchSize; the cursor is saved once the page's last batch is
// through. A failure part-way leaves it at the page before: the next cycle sends those
// batches again, and the server keeps one copy of each event. The requests of a page
// go out while the next page is read and written, and while the cursor of the page
// before is saved.
std::expected<void, SyncCycleError> push_new_events(const SyncTransport& transport, std::string_view project_id,
                                                    std::string_view cloud_project_id) {
  const SyncCursor saved = CORVANITE_TRY(
      from_store(in_registry([&](Registry& registry) { return registry.read_push_cursor(project_id); })));
  std::future<CycleStep<PushPage>> next = beside([project_id, saved] { return read_push_page(project_id, saved); });
  std::future<CycleStep<void>> saving;  // the cursor of the page before, once it is through
  while (true) {
    PushPage page = CORVANITE_TRY(next.get());
    if (page.bodies.empty()) break;
    if (page.full) next = beside([project_id, after = page.last] { return read_push_page(project_id, after); });
    for (std::string& body : page.bodies) {
      CORVANITE_TRY(from_request("push", transport.push_written(cloud_project_id, std::move(body))));
    }
    if (saving.valid()) CORVANITE_TRY(saving.get());
    saving = beside([project_id, cursor = std::move(page.last)] {
      return from_store(save_push_cursor(project_id, cursor));
    });
    if (!page.full) break;
  }
  if (saving.valid()) return saving.get();
  return {};
}

namespace {

// One page of the pull, fetched on a thread of its own.
std::future<CycleStep<PullResponse>> fetch_page(const SyncTransport& transport, std::string_view cloud_project_id,
                                                SyncCursor after) {
  return beside([&transport, cloud_project_id, after = std::move(after)] {
    return from_request("pull", transport.pull(cloud_project_id, after, kPullPageSize));
  });
}

// Each page is imported while the next one is fetched. The cursor is saved only after
// its page is imported, so a failure leaves it before the page that failed.
CycleStep<void> pull_phase(const SyncTransport& transport, std::string_view project_id,
                           std::string_view cloud_project_id, const AppHandle& app, PullStart pull_start,
                           std::vector<RefusedEvent>* refused) {
  SyncCursor saved = CORVANITE_TRY(
      from_store(in_registry([&](Registry& registry) { return registry.read_pull_cursor(project_id); })));
  SyncCursor asked = pull_start == PullStart::FullWalk ? SyncCursor{} : saved;
  std::future<CycleStep<PullResponse>> next = fetch_page(transport, cloud_project_id, asked);
  while (true) {
    PullResponse page = CORVANITE_TRY(next.get());
    if (page.events.empty()) return {};
    // The cursor passes unreadable and refused events too: they would never read
    // better later.
    const PulledEvent& last = page.events.back();
    const SyncCursor cursor = cursor_at(last.hlc_wall, last.hlc_counter, last.replica_id, last.id);
    if (!(cursor > asked)) return std::unexpected(SyncCycleError::permanent(std::string(kPullPageDoesNotMove)));
    asked = cursor;
    if (page.has_more) next = fetch_page(transport, cloud_project_id, cursor);
    std::vector<RemoteEvent> readable;
    readable.reserve(page.events.size());
    for (PulledEvent& pulled : page.events) {
      auto event = from_pulled_event(pulled);
      if (!event) continue;
      if (auto fits = check_payload_bounds(event->payload); !fits) {
        if (refused) refused->push_back({std::move(pulled.id), fits.error().message()});
        continue;
      }
      readable.push_back({std::move(*event), std::move(pulled.payload)});
    }
    if (!readable.empty()) {
      const std::vector<std::string> touched = CORVANITE_TRY(from_store(in_project_store(
          project_id, [&](ProjectStore& store) { return import_remote_events(store, readable); })));
      emit_tasks_updated(app, project_id, touched);
    }
    // A full walk saves the cursor only once it passes the saved one, so that the
    // next cycle does not pull again what is already here.
    if (cursor > saved) {
      CORVANITE_TRY(from_store(save_pull_cursor(project_id, cursor)));
      saved = cursor;
    }
    if (!page.has_more) return {};
  }
}

CycleStep<void> number_phase(const SyncTransport& transport, std::string_view project_id,
                             std::string_view cloud_project_id, const AppHandle& app) {
  const std::vector<PendingNumber> pending = CORVANITE_TRY(
      from_store(in_project_store(project_id, [](ProjectStore& store) { return list_pending_numbers(store); })));
  for (const PendingNumber& row : pending) {
    const AllocateNumberResponse allocated = CORVANITE_TRY(
        from_request("allocate_number", transport.allocate_number(cloud_project_id, row.task_id, row.provisional)));
    // The number belongs to the pending row's task, whatever task id the reply names.
    CORVANITE_TRY(from_store(assign_permanent_number(project_id, row.task_id, allocated.permanent_number)));
    emit_tasks_updated(app, project_id, std::span<const std::string>(&row.task_id, 1));
  }
  return {};
}

std::string_view pushed_actor_kind(ActorKind kind) {
  switch (kind) {
    case ActorKind::Agent: return "agent";
    case ActorKind::System: return "system";
    case ActorKind::User: break;
  }
  return "user";
}

// Exactly "system" and "agent" keep their kind; anything else is the user.
Actor pulled_actor(const PulledEvent& pulled) {
  if (pulled.actor_kind == "system") return Actor::system();
  if (pulled.actor_kind == "agent") return Actor::agent(pulled.actor_id.value_or(""));
  return Actor::user();
}

}  // namespace

SyncCycleResult sync_once(const SyncTransport& transport, std::string_view project_id,
                          std::string_view cloud_project_id, const AppHandle& app, PullStart pull_start,
                          std::vector<RefusedEvent>* refused) {
  CORVANITE_TRY(push_new_events(transport, project_id, cloud_project_id));
  CORVANITE_TRY(pull_phase(transport, project_id, cloud_project_id, app, pull_start, refused));
  CORVANITE_TRY(number_phase(transport, project_id, cloud_project_id, app));
  const std::int64_t now = now_millis();
  // Best effort: the cycle succeeded whether or not its time could be written.
  (void)in_registry([&](Registry& registry) { return registry.record_last_synced_at(project_id, now); });
  return now;
}

PushEvent to_push_event(Event event) {
  PushEvent pushed;
  pushed.id = std::move(event.id);
  pushed.task_id = std::move(event.task_id);
  pushed.seq = event.seq;
  pushed.hlc_wall = event.hlc.wall;
  pushed.hlc_counter = event.hlc.counter;
  pushed.replica_id = std::move(event.replica_id);
  pushed.actor_kind = std::string(pushed_actor_kind(event.actor.kind));
  if (event.actor.kind == ActorKind::Agent) pushed.actor_id = std::move(event.actor.id);
  pushed.event_type = std::string(event_type_name(event.payload));
  pushed.payload = event_payload_to_value(event.payload);
  pushed.timestamp = event.timestamp;
  return pushed;
}

std::vector<std::string> write_push_requests(std::vector<Event> events) {
  std::vector<std::string> bodies;
  for (std::size_t first = 0; first < events.size(); first += kPushBatchSize) {
    const std::size_t end = std::min(events.size(), first + static_cast<std::size_t>(kPushBatchSize));
    PushRequest request;
    request.events.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) request.events.push_back(to_push_event(std::move(events[i])));
    bodies.push_back(write_request(request));
  }
  return bodies;
}

std::optional<Event> from_pulled_event(const PulledEvent& pulled) {
  auto payload = read_event_payload(pulled.payload);
  if (!payload) return std::nullopt;
  Event event;
  event.id = pulled.id;
  event.task_id = pulled.task_id;
  event.seq = pulled.seq;
  event.hlc.wall = pulled.hlc_wall;
  // The wire widens the unsigned 32-bit counter; its low 32 bits are the counter.
  event.hlc.counter = static_cast<std::uint32_t>(pulled.hlc_counter);
  event.replica_id = pulled.replica_id;
  event.actor = pulled_actor(pulled);
  event.timestamp = pulled.timestamp;
  event.payload = std::move(*payload);
  return event;
}

Result<void> assign_permanent_number(std::string_view project_id, std::string_view task_id,
                                     std::int64_t number) {
  return in_project_store(project_id, [&](ProjectStore& store) -> Result<void> {
    CORVANITE_TRY(append_event(store, task_id, Actor::system(), NumberAssigned{number}, now_millis()));
    return {};
  });
}

void emit_tasks_updated(const AppHandle& app, std::string_view project_id, std::span<const std::string> task_ids) {
  if (!app) return;
  for (const std::string& task_id : task_ids) emit_task_updated(app, project_id, task_id);
}

}  // namespace corvanite
