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

// A pulled event as the store takes it, or why it is refused: a field of it or of its
// payload past its bound or range (as the declarations of both hold them, which the
// reading of the page and of the payload enforce), a payload that does not read, a
// task id that is not a UUID. Its stamp's distance from the clock is the page's
// business (take_pulled_page).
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
