#include "sync/sync_cycle.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/event_payload.h"
#include "model/page_events.h"
#include "platform/memory_advice.h"
#include "store/connection_pool.h"
#include "store/event_append.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "store/sync_exchange.h"
#include "store/task_numbers.h"
#include "store/task_text_index_catch_up.h"
#include "sync/pull_intake.h"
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
std::expected<SyncCursor, SyncCycleError> push_new_events(const SyncTransport& transport, std::string_view project_id,
                                                          std::string_view cloud_project_id) {
  SyncCursor pushed = CORVANITE_TRY(
      from_store(in_registry([&](Registry& registry) { return registry.read_push_cursor(project_id); })));
  std::future<CycleStep<PushPage>> next = beside([project_id, pushed] { return read_push_page(project_id, pushed); });
  std::future<CycleStep<void>> saving;  // the cursor of the page before, once it is through
  while (true) {
    PushPage page = CORVANITE_TRY(next.get());
    if (page.bodies.empty()) break;
    if (page.full) next = beside([project_id, after = page.last] { return read_push_page(project_id, after); });
    for (std::string& body : page.bodies) {
      CORVANITE_TRY(from_request("push", transport.push_written(cloud_project_id, std::move(body))));
    }
    if (saving.valid()) CORVANITE_TRY(saving.get());
    pushed = page.last;
    saving = beside([project_id, cursor = std::move(page.last)] {
      return from_store(save_push_cursor(project_id, cursor));
    });
    if (!page.full) break;
  }
  if (saving.valid()) CORVANITE_TRY(saving.get());
  return pushed;
}

namespace {

// A page of the pull: its events as the store takes them, and where it moves the
// cursor (none: nowhere, see PageIntake).
struct PulledPage {
  std::vector<RemoteEvent> events;
  std::optional<SyncCursor> cursor;
};

// Pages of the pull fetched one after another on a thread of their own, up to
// kPullPagesPerRun: a run, which is imported while the next run is fetched. Each page
// of a run moves past the one before; a run ends early at a page that says nothing
// more follows, at an empty page, at a page that moves the cursor nowhere (it ends at
// an event held back for its stamp), or at a failure, which is kept to be reported
// after the pages before it are imported. The events a page refuses are told at once.
// A page whose reply is over its bound is asked for again a tenth as large (down to
// one event), and the pull goes on at that size.
struct PageRun {
  std::vector<PulledPage> pages;
  std::vector<RefusedEvent> refused;
  bool more = false;  // the pull goes on after the last page
  std::int64_t page_size = kPullPageSize;  // what the next page is asked for with
  std::size_t bytes = 0;  // about what the pages' events hold in memory (held_bytes)
  std::optional<SyncCycleError> failure;
};

// About what a page's events hold in memory: each payload twice (as read and as its
// stored text), its ids and the rest.
std::size_t held_bytes(const std::vector<RemoteEvent>& events) {
  std::size_t bytes = 0;
  for (const RemoteEvent& event : events) bytes += 2 * event.payload_json.size() + event.event.id.size() + 256;
  return bytes;
}

std::future<PageRun> fetch_run(const SyncTransport& transport, std::string_view cloud_project_id, SyncCursor after,
                               std::int64_t page_size) {
  return beside([&transport, cloud_project_id, after = std::move(after), page_size]() mutable {
    PageRun run;
    run.page_size = page_size;
    while (run.pages.size() < kPullPagesPerRun) {
      auto reply = transport.pull(cloud_project_id, after, run.page_size);
      if (!reply && reply.error().kind == SyncError::Kind::TooLarge && run.page_size > 1) {
        run.page_size = std::max<std::int64_t>(1, run.page_size / 10);
        continue;
      }
      auto page = from_request("pull", std::move(reply));
      if (!page) {
        run.failure = std::move(page.error());
        break;
      }
      if (page->events.empty()) break;
      PageIntake intake = take_pulled_page(page->events, now_millis());
      std::move(intake.refused.begin(), intake.refused.end(), std::back_inserter(run.refused));
      // A page that moves the cursor nowhere ends the pull: one whose events all lie
      // at or before it would come again and again; one that stops at an event held
      // back, or that has no readable place, is over for this cycle.
      const bool moves = intake.cursor && *intake.cursor > after;
      if (!moves && !intake.held && intake.cursor) {
        run.failure = SyncCycleError::permanent(std::string(kPullPageDoesNotMove));
        break;
      }
      run.more = moves && page->has_more && !intake.held;
      PulledPage& pulled = run.pages.emplace_back();
      pulled.events = std::move(intake.importable);
      if (moves) pulled.cursor = after = std::move(*intake.cursor);
      run.bytes += held_bytes(pulled.events);
      if (!run.more || run.bytes >= kMaxPullRunBytes) break;
    }
    if (run.failure) run.more = false;
    return run;
  });
}

// The cursors a pull moves, saved on a thread beside the import of the pages after
// them: the registry is a file of its own, whose commit and flush would otherwise
// come on top of every page's. One save runs at a time; cursors asked to be saved
// meanwhile wait, the newest replacing those before, so a save never holds the pull
// up and what is saved is never more than the save under way behind. A cursor
// reaches the registry only after its page was imported. finish() saves what waits
// and reports the first failure.
class PulledCursors {
 public:
  explicit PulledCursors(std::string_view project_id) : project_id_(project_id) {}

  // Both are saved together; none leaves that cursor as it stands.
  CycleStep<void> save(std::optional<SyncCursor> pull, std::optional<SyncCursor> push) {
    if (pull) waiting_pull_ = std::move(pull);
    if (push) waiting_push_ = std::move(push);
    if (running_.valid()) {
      if (running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return {};
      CORVANITE_TRY(running_.get());
    }
    start();
    return {};
  }

  CycleStep<void> finish() {
    if (running_.valid()) CORVANITE_TRY(running_.get());
    start();
    if (running_.valid()) return running_.get();
    return {};
  }

 private:
  void start() {
    if (!waiting_pull_ && !waiting_push_) return;
    running_ = beside([project_id = project_id_, pull = std::exchange(waiting_pull_, std::nullopt),
                       push = std::exchange(waiting_push_, std::nullopt)] {
      return from_store(save_sync_cursors(project_id, pull, push));
    });
  }

  std::string project_id_;
  std::optional<SyncCursor> waiting_pull_;
  std::optional<SyncCursor> waiting_push_;
  std::future<CycleStep<void>> running_;
};

// What a pull has moved: the pull cursor as saved, and the push cursor, which passes
// the pulled events that follow it (the server has them: they are not sent back).
struct PullProgress {
  SyncCursor pulled;
  SyncCursor pushed;
};

// The end of a pull that its engine's stop cut short.
SyncCycleError stopped_pull() { return classify_sync_error("pull", SyncTransport::stopped_error()); }

// The import of a pull's pages, in the order they come, in transactions on one
// connection. A transaction commits at a page end once kImportTransactionEvents have
// gone in, and at the end of the pull. Every kImportStepEvents it looks whether another
// write of this process waits for the store (the user's edit), and lets it in there:
// it commits, unless it holds more than kImportBusyTransactionEvents, whose commit
// (which flushes every page it changed) would hold the write up for too long; such a
// transaction is rolled back, and its work done again after the write. From then on,
// until kImportBusyQuiet has passed without a write waiting, transactions commit at
// kImportBusyTransactionEvents, so that a write waits for one step and the commit of
// that many events at most. The pages stay here until they are committed. After a
// commit the tasks it touched are told to the page in one message, and the cursors
// move to the last page it completed. Nothing is stored once the engine has stopped:
// each part of the work, the commit too, passes the engine's stop gate, and a
// transaction that a stop or a failure cuts short is rolled back; a later cycle pulls
// its pages again. The events a full task or a stored id refused are told once their
// transaction has committed.
class PullImport {
 public:
  PullImport(const SyncTransport& transport, ProjectStore& store, std::string_view project_id, const AppHandle& app,
             PullProgress& progress, PulledCursors& cursors, std::vector<RefusedEvent>* refused,
             std::function<void(std::size_t)> committed)
      : transport_(transport),
        store_(store),
        project_id_(project_id),
        app_(app),
        progress_(progress),
        cursors_(cursors),
        refused_(refused),
        committed_(std::move(committed)),
        pushed_(progress.pushed) {}

  CycleStep<void> add(std::vector<PulledPage> pages) {
    std::move(pages.begin(), pages.end(), std::back_inserter(pages_));
    while (next_page_ < pages_.size()) {
      const bool pages_before = next_page_ > 0;
      if (CycleStep<void> stepped = import_step(); !stepped) {
        // A failure after whole pages is met again page by page, each committed, so
        // that it leaves the cursor right before the page that failed.
        if (stepped.error() == stopped_pull() || !pages_before) return stepped;
        page_by_page_ = true;
        continue;
      }
      if (writes_wait()) {
        if (!bounded_ && events_in_ > kImportBusyTransactionEvents) {
          roll_back();
        } else {
          CORVANITE_TRY(commit());
        }
      } else if (bounded_ ? events_in_ >= kImportBusyTransactionEvents
                          : next_offset_ == 0 && events_in_ >= (page_by_page_ ? 1 : kImportTransactionEvents)) {
        CORVANITE_TRY(commit());
      }
    }
    return {};
  }

  // Commits what the open transaction holds, if any.
  CycleStep<void> commit() {
    if (!open_) return {};
    CORVANITE_TRY(in_pass([&] {
      Transaction transaction = std::move(*open_);
      open_.reset();
      return from_store(transaction.commit());
    }));
    pages_.erase(pages_.begin(), pages_.begin() + static_cast<std::ptrdiff_t>(next_page_));
    next_page_ = 0;
    committed_offset_ = next_offset_;
    told_.clear();
    if (refused_) std::move(refusals_.begin(), refusals_.end(), std::back_inserter(*refused_));
    refusals_.clear();
    emit_tasks_updated(app_, project_id_, std::exchange(touched_, {}));
    if (committed_) committed_(std::exchange(events_in_, 0));
    // A full walk saves the cursor only once it passes the saved one, so that the next
    // cycle does not pull again what is already here.
    std::optional<SyncCursor> pull_moved;
    if (reached_ && *reached_ > progress_.pulled) pull_moved = progress_.pulled = *reached_;
    reached_.reset();
    std::optional<SyncCursor> push_moved;
    if (pushed_ != progress_.pushed) push_moved = progress_.pushed = pushed_;
    return cursors_.save(std::move(pull_moved), std::move(push_moved));
  }

 private:
  // Whether another write waits for the store; noted, it keeps the import's
  // transactions small for a while.
  bool writes_wait() {
    if (!open_ || !open_->others_waiting()) return false;
    busy_until_ = std::chrono::steady_clock::now() + kImportBusyQuiet;
    return true;
  }

  // The next events of the next page, up to the page's end or to a step at which the
  // transaction is to end.
  CycleStep<void> import_step() {
    return in_pass([&]() -> CycleStep<void> {
      if (!open_) {
        open_.emplace(CORVANITE_TRY(from_store(Transaction::begin(store_.database()))));
        bounded_ = std::chrono::steady_clock::now() < busy_until_;
      }
      const PulledPage& page = pages_[next_page_];
      ImportedPart part = CORVANITE_TRY(from_store(import_remote_events_within(
          store_, std::span(page.events).subspan(next_offset_), kImportStepEvents,
          [this](std::size_t taken) {
            return writes_wait() || (bounded_ && events_in_ + taken >= kImportBusyTransactionEvents);
          })));
      next_offset_ += part.taken;
      events_in_ += part.taken;
      for (std::string& task_id : part.touched) {
        if (told_.insert(task_id).second) touched_.push_back(std::move(task_id));
      }
      std::move(part.refused.begin(), part.refused.end(), std::back_inserter(refusals_));
      if (next_offset_ == page.events.size()) {
        if (page.cursor) reached_ = page.cursor;
        pushed_ = CORVANITE_TRY(from_store(cursor_past(store_, pushed_, page.events)));
        ++next_page_;
        next_offset_ = 0;
      }
      return {};
    });
  }

  // The open transaction ends without a trace, and its pages wait to be imported again.
  void roll_back() {
    open_.reset();
    next_page_ = 0;
    next_offset_ = committed_offset_;
    events_in_ = 0;
    told_.clear();
    touched_.clear();
    refusals_.clear();
    reached_.reset();
    pushed_ = progress_.pushed;
  }

  // Runs `work` unless the engine has stopped; when it has, or the work fails, the
  // open transaction is rolled back.
  template <typename Work>
  CycleStep<void> in_pass(Work&& work) {
    CycleStep<void> done;
    if (!transport_.unless_stopped([&] { done = std::forward<Work>(work)(); })) done = std::unexpected(stopped_pull());
    if (!done) roll_back();
    return done;
  }

  const SyncTransport& transport_;
  ProjectStore& store_;
  std::string_view project_id_;
  const AppHandle& app_;
  PullProgress& progress_;
  PulledCursors& cursors_;
  std::vector<RefusedEvent>* refused_;            // where what the store refused is told
  std::function<void(std::size_t)> committed_;  // told how many events each commit took
  // The pages not committed yet; the first one's events before committed_offset_ are.
  std::deque<PulledPage> pages_;
  std::size_t committed_offset_ = 0;
  // Where the open transaction goes on.
  std::size_t next_page_ = 0;
  std::size_t next_offset_ = 0;
  std::optional<Transaction> open_;
  std::size_t events_in_ = 0;         // events the open transaction took
  std::vector<std::string> touched_;  // tasks it touched, in the order they came
  std::unordered_set<std::string> told_;
  std::vector<RefusedEvent> refusals_;  // refused by the store: full tasks, stored ids
  std::optional<SyncCursor> reached_;  // the cursor of the last page it completed
  SyncCursor pushed_;                   // the push cursor past its events
  std::chrono::steady_clock::time_point busy_until_;  // writes came lately until then
  bool bounded_ = false;  // the open transaction commits at kImportBusyTransactionEvents
  bool page_by_page_ = false;  // after a failure: each page in a transaction of its own
};

// Each run of pages is imported while the next one is fetched, on one connection
// whose page cache serves the whole pull. The cursor is saved only after its pages
// are imported.
CycleStep<void> import_runs(const SyncTransport& transport, std::string_view project_id,
                            std::string_view cloud_project_id, const AppHandle& app, PullStart pull_start,
                            std::vector<RefusedEvent>* refused, PullProgress& progress, PulledCursors& cursors) {
  // The pages' buffers are made and let go on the fetching threads, whose memory the
  // allocator would otherwise keep at its high-water mark; a cycle that brought little
  // leaves it alone.
  struct GiveBackAfterALargePull {
    std::size_t bytes = 0;
    ~GiveBackAfterALargePull() {
      if (bytes >= kMaxPullReplyBytes / 8) give_back_freed_memory();
    }
  } pulled_memory;
  std::future<PageRun> next = fetch_run(transport, cloud_project_id,
                                        pull_start == PullStart::FullWalk ? SyncCursor{} : progress.pulled,
                                        kPullPageSize);
  Lease<ProjectStore> store = CORVANITE_TRY(from_store(lease_project_store(project_id)));
  const CheckpointsBeside deferred = CheckpointsBeside::begin(*store);
  // The search index catches up on what the pull brings once it is done, rather than
  // taking turns at the file with it.
  const TaskTextIndexCatchUpHold index_later(store->database());
  // One copy of the log into the file at a time, started after commits of
  // kImportTransactionEvents events (not after each of the small ones that the user's
  // writes bring about: its writes would slow their flushes); best effort: the next
  // one, or the first commit after the pull, copies what it left.
  std::future<Result<void>> checkpoint;
  std::size_t uncopied = 0;  // events committed since the last copy began
  const auto checkpoint_beside = [&](std::size_t committed) {
    if ((uncopied += committed) < kImportTransactionEvents) return;
    if (checkpoint.valid() && checkpoint.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    uncopied = 0;
    checkpoint = beside([project_id = std::string(project_id)] { return checkpoint_project_store(project_id); });
  };
  PullImport import(transport, *store, project_id, app, progress, cursors, refused, checkpoint_beside);
  while (true) {
    // The store is not held while the pull waits for the server.
    if (next.wait_for(std::chrono::seconds(0)) != std::future_status::ready) CORVANITE_TRY(import.commit());
    PageRun run = next.get();
    pulled_memory.bytes += run.bytes;
    if (run.more) next = fetch_run(transport, cloud_project_id, *run.pages.back().cursor, run.page_size);
    if (refused) std::move(run.refused.begin(), run.refused.end(), std::back_inserter(*refused));
    CORVANITE_TRY(import.add(std::move(run.pages)));
    if (!run.more) {
      CORVANITE_TRY(import.commit());
      if (run.failure) return std::unexpected(std::move(*run.failure));
      return {};
    }
  }
}

// The cursors of the pages imported are saved however the pull ends.
CycleStep<void> pull_phase(const SyncTransport& transport, std::string_view project_id,
                           std::string_view cloud_project_id, const AppHandle& app, PullStart pull_start,
                           std::vector<RefusedEvent>* refused, const SyncCursor& pushed) {
  PullProgress progress{CORVANITE_TRY(from_store(
                            in_registry([&](Registry& registry) { return registry.read_pull_cursor(project_id); }))),
                        pushed};
  PulledCursors cursors(project_id);
  const CycleStep<void> pulled =
      import_runs(transport, project_id, cloud_project_id, app, pull_start, refused, progress, cursors);
  const CycleStep<void> saved = cursors.finish();
  return pulled ? saved : pulled;
}

CycleStep<void> number_phase(const SyncTransport& transport, std::string_view project_id,
                             std::string_view cloud_project_id, const AppHandle& app) {
  const std::vector<PendingNumber> pending = CORVANITE_TRY(
      from_store(in_project_store(project_id, [](ProjectStore& store) { return list_pending_numbers(store); })));
  // A reply that does not read (its number out of its range, say) is refused for its
  // task alone, whose row waits for a later cycle; the others are recorded, and the
  // cycle then ends naming it.
  std::optional<SyncCycleError> refused;
  for (const PendingNumber& row : pending) {
    SyncResult<AllocateNumberResponse> reply = transport.allocate_number(cloud_project_id, row.task_id, row.provisional);
    if (!reply && reply.error().kind == SyncError::Kind::Unreadable) {
      refused = SyncCycleError::permanent("allocate_number failed: the number for task " + row.task_id +
                                          " is refused: " + reply.error().display());
      continue;
    }
    const AllocateNumberResponse allocated = CORVANITE_TRY(from_request("allocate_number", std::move(reply)));
    // The number belongs to the pending row's task, whatever task id the reply names.
    Result<void> assigned;
    if (!transport.unless_stopped(
            [&] { assigned = assign_permanent_number(project_id, row.task_id, allocated.permanent_number); })) {
      return std::unexpected(classify_sync_error("allocate_number", SyncTransport::stopped_error()));
    }
    CORVANITE_TRY(from_store(std::move(assigned)));
    emit_task_updated(app, project_id, row.task_id);
  }
  if (refused) return std::unexpected(std::move(*refused));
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


}  // namespace

SyncCycleResult sync_once(const SyncTransport& transport, std::string_view project_id,
                          std::string_view cloud_project_id, const AppHandle& app, PullStart pull_start,
                          std::vector<RefusedEvent>* refused) {
  const SyncCursor pushed = CORVANITE_TRY(push_new_events(transport, project_id, cloud_project_id));
  CORVANITE_TRY(pull_phase(transport, project_id, cloud_project_id, app, pull_start, refused, pushed));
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

Result<void> assign_permanent_number(std::string_view project_id, std::string_view task_id,
                                     std::int64_t number) {
  return in_project_store(project_id, [&](ProjectStore& store) -> Result<void> {
    CORVANITE_TRY(append_event(store, task_id, Actor::system(), NumberAssigned{number}, now_millis()));
    return {};
  });
}

}  // namespace corvanite
