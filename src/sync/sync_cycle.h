// One sync cycle of a cloud-linked project: push the events after the push cursor in
// batches, pull the server's events after the pull cursor in pages (runs of pages
// fetched on a thread of their own while the run before is imported on one kept
// connection, the page told once per import transaction with "tasks://updated", the push cursor
// moved past the pulled events so that they are not sent back), ask for the
// permanent numbers of tasks that carry provisional ones, and record the time. There
// is no merge logic: events are immutable and both sides drop ids they already have.
// A cycle can instead pull the server's whole list from the start (a full walk): an
// installation that was offline pushes its edits with the stamps of when they were
// made, which can sort before a pull cursor that has moved on meanwhile.
// Every store step leases a connection of its own (never the command path's), so a
// cycle takes no lock of the application. Safe from any thread; one
// cycle uses its transport alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/event.h"
#include "store/sync_exchange.h"
#include "sync/sync_transport.h"
#include "sync/wire_records.h"
#include "util/event_emitter.h"
#include "util/error.h"

namespace corvanite {

inline constexpr std::int64_t kPushBatchSize = 100;
// The push reads this many events at a time and saves its cursor after each such page.
inline constexpr std::int64_t kPushPageSize = 1000;
inline constexpr std::int64_t kPullPageSize = 1000;
// The pull fetches this many pages ahead while the pages before them are imported.
inline constexpr std::size_t kPullPagesPerRun = 10;
// ...and no more than this many bytes of events in all: a run ends early once its pages
// hold as much, so that two runs in memory (one imported, the next fetched) stay within
// a few pages' bound however large a server makes each page.
inline constexpr std::size_t kMaxPullRunBytes = kMaxPullReplyBytes;
// The pull's import commits once this many events have gone in, at page ends: a commit
// writes every page of the log's indexes it changed (and flushes them), and pulled
// events land all over the index of their ids, so small commits would write the whole
// index again and again. The open transaction holds what the pull brought from the
// page's readers until then (at the pull's speed, about half a second), and its pages
// stay in memory until it commits.
inline constexpr std::size_t kImportTransactionEvents = 25'000;
// While the import's transaction is open, every this many events it looks whether
// another write of this process waits for the store (store/write_turns.h), and lets it
// in there.
inline constexpr std::size_t kImportStepEvents = 100;
// What a write of the user's waits for at most while the pull imports, besides one
// step: the commit of this many events. Its flush is what the write waits for: each
// pulled event changes a page of the index of ids of its own, so that from about this
// many on a commit flushes a few MB however many more it holds, and smaller ones would
// only make the pull write the same index pages again and again while the user edits.
// An import transaction that holds more when a write waits is rolled back instead,
// and done again after it. While writes keep coming, the import commits at this many.
inline constexpr std::size_t kImportBusyTransactionEvents = 2000;
// How long after the last write that waited the import goes on committing at
// kImportBusyTransactionEvents: a user who edits edits again within it.
inline constexpr std::chrono::milliseconds kImportBusyQuiet{2000};

// The completion time (ms) of a cycle that succeeded in every phase, or why it stopped.
using SyncCycleResult = std::expected<std::int64_t, SyncCycleError>;

// Where the pull starts: after the saved pull cursor, or at the zero cursor for a
// full walk. Either way the saved cursor only moves forward.
enum class PullStart { AfterCursor, FullWalk };

// A pull page whose last event is not after the cursor it was asked for: the same page
// would be asked for again and again, so the cycle ends with this error.
inline constexpr std::string_view kPullPageDoesNotMove = "pull failed: the server's page does not move past the cursor";

// The events the pull refuses are added to `refused` when it is given, also when the
// cycle fails later.
SyncCycleResult sync_once(const SyncTransport& transport, std::string_view project_id,
                          std::string_view cloud_project_id, const AppHandle& app,
                          PullStart pull_start = PullStart::AfterCursor, std::vector<RefusedEvent>* refused = nullptr);

// The cycle's push phase alone: every event after the push cursor; the push cursor
// it leaves.
std::expected<SyncCursor, SyncCycleError> push_new_events(const SyncTransport& transport, std::string_view project_id,
                                                          std::string_view cloud_project_id);

// A stored event in its pushed form.
PushEvent to_push_event(Event event);
// The bodies of the push requests that send these events in order, kPushBatchSize
// events each.
std::vector<std::string> write_push_requests(std::vector<Event> events);

// Records the server's number for the task as number_assigned by the system, which
// also ends the task's wait for it.
Result<void> assign_permanent_number(std::string_view project_id, std::string_view task_id,
                                     std::int64_t number);

}  // namespace corvanite
