// What the pull takes of a page of pulled events. An event is imported only when every
// part of it reads and lies within its range and bound; one that does not is refused
// alone, named with why, and the cursor passes it (it would read no better later). One
// stamped further ahead of this machine's clock than clocks may differ is held back
// instead: the page ends before it and the cursor stays before it, so that no stamp
// from elsewhere carries the cursor past what other installations write meanwhile, and
// the event comes in once this clock has come near it. What is imported of a payload
// is what its fields read, written anew: members that no field reads are dropped,
// since nothing here or on any other installation reads them (the page, the fold and a
// push all go through the fields). Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/event.h"
#include "model/event_payload.h"
#include "store/sync_cursor.h"
#include "store/sync_exchange.h"
#include "sync/wire_records.h"
#include "util/error.h"

namespace corvanite {

// How far ahead of this machine's clock a pulled stamp may be: a hybrid logical
// clock takes the largest stamp it sees, so one from a clock far ahead would carry this
// installation's clock, and its pull cursor, along with it. Five minutes is well past
// how far clocks that keep time differ (synchronised ones by less than a second, free
// ones by seconds a day; it is the skew Kerberos accepts), and short enough that what
// an accepted stamp drags along stays small: this installation's clock runs at most
// that far ahead, and only what another installation stamps within those minutes can
// sort behind the pull cursor and wait, as an edit made offline does, for the pass
// over the whole list every 30 minutes. Stamps behind this clock are taken whatever
// their age: an edit made offline carries the time it was made.
inline constexpr std::int64_t kMaxClockAheadMillis = 5 * 60'000;

// The range a number from elsewhere must lie in, and the name its refusal gives it.
struct NumberRange {
  std::string_view field;
  std::int64_t min = 0;
  std::int64_t max = 0;
};

// Sequence numbers count a task's events from 1; the counter of a stamp is 32 bits
// wide; times (ms) start at 1970 and end where the page can draw them; task and
// pull-request numbers count from 1. The latest a stamp's wall may be is the clock's
// bound above.
inline constexpr NumberRange kSeqRange{"seq", 1, kMaxExactInteger};
inline constexpr NumberRange kHlcWallRange{"hlcWall", 0, kLatestDrawableTime};
inline constexpr NumberRange kHlcCounterRange{"hlcCounter", 0, 4'294'967'295};
inline constexpr NumberRange kTimestampRange{"timestamp", 0, kLatestDrawableTime};
inline constexpr NumberRange kTaskNumberRange{"task number", 1, kMaxExactInteger};
inline constexpr NumberRange kPullRequestNumberRange{"pull request number", 1, kMaxExactInteger};
inline constexpr NumberRange kCommitTimeRange{"commit time", 0, kLatestDrawableTime};

// "{field} {value} is out of range ({min} to {max})" when it is.
Result<void> check_range(const NumberRange& range, std::int64_t value);

// The numbers of a payload that are 64 bits wide (the 32-bit ones are held to their
// width as they are read).
Result<void> check_payload_numbers(const EventPayload& payload);

// A pulled event as the store takes it, or why it is refused: its numbers out of
// range, its payload that does not read or has a number out of range, a field past its
// bound, a task id that is not a UUID. Its stamp's distance from the clock is the
// page's business (take_pulled_page).
Result<RemoteEvent> from_pulled_event(PulledEvent pulled);

// What one page gives the import.
struct PageIntake {
  std::vector<RemoteEvent> importable;  // in the page's order
  // In the page's order; the one held back, when there is one, last (`held` set).
  std::vector<RefusedEvent> refused;
  bool held = false;  // the page ends at an event stamped too far ahead
  // The place of the page's last event before what was held whose place reads: where
  // the cursor may move. None when no event of the page gives one.
  std::optional<SyncCursor> cursor;
};

// The page's events, taken in order until one is held back; `now` is this machine's
// clock (ms). The events are moved from.
PageIntake take_pulled_page(std::vector<PulledElement>& events, std::int64_t now);

}  // namespace corvanite
