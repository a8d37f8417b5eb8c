// The search index of the texts the page's lists leave out: every description and
// comment the log holds, each in its index form (model/task_text_search.h), in a
// trigram table of SQLite's full-text search that keeps no copy of the texts, keyed
// by the rowid of its event. Events are only ever added, each with a rowid above
// every earlier one, so the index is kept by catching up on the events after the
// last one it has looked at (noted in `meta`, moved in the transaction that indexes
// the events up to it, so that none is indexed twice or passed over). A store of the
// user's own texts indexes them as it goes while the index is whole; what a pull, an
// older version of the program or a file made before the index leaves behind is
// caught up on in the background (task_text_index_catch_up.h). It says which tasks
// may hold a text; the search then looks at the tasks themselves: a description since
// replaced stays in it, and only lets a task through that the look then turns down.
// Runs on the caller's connection and thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/event_payload.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// Makes the index table when the file has none; it is then filled by the catching up.
Result<void> ensure_task_text_index(Database& db);
// Whether the file has the table (a file of an earlier version, not opened by this
// one yet, has none).
Result<bool> has_task_text_index(Database& db);

// Whether the index holds the text of every event of the log: it has looked at every
// event, or only at a few fewer, none of which holds a text. Reads only.
Result<bool> task_text_index_is_whole(Database& db);

// How much one call of catch_up_task_text_index takes on at most.
struct CatchUpBound {
  std::int64_t events = 2'000;
  std::size_t text_bytes = 256 * 1024;  // reached, the event that reaches it is the last
};

// Indexes the texts of the events after the last one looked at, in the log's order, in
// the caller's transaction, up to `bound` or until `enough` says so (asked after each
// event, once one is taken); true when the index then covers the whole log.
Result<bool> catch_up_task_text_index(Database& db, CatchUpBound bound, const std::function<bool()>& enough = {});

// A description or comment just stored, at the rowid of its event.
struct StoredText {
  std::int64_t rowid = 0;
  std::string_view text;
};

// After events were stored past `stored_before` (the log's highest rowid before
// them), in the caller's transaction, `texts` the descriptions and comments among
// them: when the index held every text before them, it takes these texts as they
// are (nothing is read back) and moves its note to the log's end. Otherwise nothing
// is indexed here, so that a store of the user's never indexes what others wrote;
// the background catch-up of the file is asked for instead.
Result<void> index_stored_events(Database& db, std::int64_t stored_before, std::span<const StoredText> texts);

// The description or comment the payload holds, the texts the search looks at; none
// for any other payload.
std::optional<std::string_view> search_text_of(const EventPayload& payload);

// The tasks whose texts may hold `query` (lower-cased by the page), in no set order;
// none when they are more than `most_tasks`, or when the index does not hold every
// text of the log yet (its catch-up is then asked for).
Result<std::optional<std::vector<std::string>>> tasks_that_may_hold(Database& db, std::string_view query,
                                                                    std::size_t most_tasks);

}  // namespace corvanite
