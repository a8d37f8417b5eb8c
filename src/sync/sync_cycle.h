// One sync cycle of a cloud-linked project: push the events after the push cursor in
// batches, pull the server's events after the pull cursor in pages (runs of pages
// fetched on a thread of their own while the run before is imported on one kept
// connection, the page told once per run with "tasks://updated", the push cursor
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
// The pull imports up to this many pages in one transaction: a commit writes every
// page of the log's indexes it changed, and the events of a page land all over the
// index of their ids, so a commit per page would write the whole index again and
// again.
inline constexpr std::size_t kPullPagesPerImport = 10;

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

// A pulled event as it is stored; none when its payload text is not an event payload.
std::optional<Event> from_pulled_event(const PulledEvent& pulled);

// Records the server's number for the task as number_assigned by the system, which
// also ends the task's wait for it.
Result<void> assign_permanent_number(std::string_view project_id, std::string_view task_id,
                                     std::int64_t number);

}  // namespace corvanite
