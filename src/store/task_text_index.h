// The search index of the texts the page's lists leave out: every description and
// comment the log holds, each in its index form (model/task_text_search.h), in a
// trigram table of SQLite's full-text search that keeps no copy of the texts, keyed
// by the rowid of its event. Events are only ever added, each with a rowid above
// every earlier one, so the index is kept by catching up on the events after the
// last one it has looked at (noted in `meta`): the stores of events do so as they
// go, and the search before it asks; events written by a version of the program that
// knows nothing of it are caught up on the same way. It says which tasks may hold a
// text; the search then looks at the tasks themselves: a description since replaced
// stays in it, and only lets a task through that the look then turns down.
// Runs on the caller's connection and thread.
#pragma once

#include <cstdint>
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

// Whether the index has looked at every event of the log.
Result<bool> task_text_index_is_whole(Database& db);

// Indexes the texts of the events after the last one looked at, at most `most_events`
// of them, in the caller's transaction; true when the index then covers the whole log.
Result<bool> catch_up_task_text_index(Database& db, std::int64_t most_events);

// A description or comment just stored, at the rowid of its event.
struct StoredText {
  std::int64_t rowid = 0;
  std::string_view text;
};

// After events were stored past `stored_before` (the log's highest rowid before
// them), in the caller's transaction, `texts` the descriptions and comments among
// them: when the index had looked at every event before them, it takes these texts
// as they are (nothing is read back) and moves its note to the log's end; when only
// a few events lay between, it catches up on those first. A longer way is left to
// the search.
Result<void> index_stored_events(Database& db, std::int64_t stored_before, std::span<const StoredText> texts);

// The description or comment the payload holds, the texts the search looks at; none
// for any other payload.
std::optional<std::string_view> search_text_of(const EventPayload& payload);

// The tasks whose texts may hold `query` (lower-cased by the page), in no set order;
// none when they are more than `most_tasks`, or when the index does not cover the
// whole log.
Result<std::optional<std::vector<std::string>>> tasks_that_may_hold(Database& db, std::string_view query,
                                                                    std::size_t most_tasks);

}  // namespace corvanite
