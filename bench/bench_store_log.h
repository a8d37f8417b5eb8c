// Writing a task's log straight into a project store, for benchmarks that need large
// stores fast: rows stored as they stand inside the caller's one transaction, with no
// fold (a rebuild afterwards makes the projection); the log of a task as worked on,
// which several benchmarks store; and the peer of an edit, a bare insert and commit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/event.h"
#include "model/event_payload.h"
#include "store/project_store.h"
#include "store/sqlite.h"
#include "util/error.h"

namespace corvanite::bench {

// Stores one task's log, one row per payload, stamped from `wall` on (one
// millisecond apart, `wall` left after the last), as the user.
Result<void> store_task_log(ProjectStore& store, const std::string& task_id, std::vector<EventPayload> payloads,
                            std::int64_t& wall);

// `length` characters of words, from a place that `seed` picks.
std::string text_of(std::size_t length, int seed);

inline constexpr std::size_t kWorkedTaskEvents = 100;

// The first `count` events of a worked-on task's log (task numbers from 0): at 100,
// about 4 KB of task JSON (a description, labels, comments, code references, commits,
// a session); after that only edits that add nothing to it (states, priorities,
// titles, tool calls).
std::vector<EventPayload> worked_task_payloads(int task, std::size_t count = kWorkedTaskEvents);

// The peer of an edit: a file with one table of the events' columns and no index,
// with the stores' connection settings (write-ahead log, SQLite's default full
// synchronisation: one flush of the log per commit), on the file system of `file`.
Result<Database> open_bare_peer(const std::filesystem::path& file);

// One row of the event inserted and committed in the peer, as a transaction of its own.
Result<void> insert_into_bare_peer(Database& peer, const Event& event, std::string_view payload_json);

}  // namespace corvanite::bench
