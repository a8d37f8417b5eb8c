#include "store/task_text_index.h"

#include <charconv>
#include <limits>
#include <unordered_set>

#include "model/event_payload.h"
#include "model/task_text_search.h"
#include "store/task_text_index_catch_up.h"

namespace corvanite {
namespace {

// No copy of the texts (content = ''), no positions (detail = none) and no lengths
// (columnsize = 0): the table holds, for each trigram, the rowids of the events
// whose text holds it, and nothing else. The forms are lower-cased already.
constexpr std::string_view kCreateIndex =
    "CREATE VIRTUAL TABLE IF NOT EXISTS task_text_index USING fts5(text, "
    "tokenize = 'trigram case_sensitive 1', content = '', detail = none, columnsize = 0)";

// The rowid of the last event the index has looked at, in `meta`.
constexpr std::string_view kThroughKey = "task_text_index_through";

// The event types whose payload holds a text the search looks at.
constexpr std::string_view kDescriptionChanged = "description_changed";
constexpr std::string_view kCommentAdded = "comment_added";

// When at most this many events lie past the note and none holds a text, the index
// still holds every text: looking at their types is a moment's work.
constexpr std::int64_t kNearbyEvents = 2'000;

Result<std::int64_t> indexed_through(Database& db) {
  const std::optional<std::string> stored = CORVANITE_TRY(get_meta(db, kThroughKey));
  std::int64_t through = 0;
  if (stored) std::from_chars(stored->data(), stored->data() + stored->size(), through);
  return through;
}

Result<void> set_indexed_through(Database& db, std::int64_t rowid) {
  CORVANITE_TRY(db.execute(
      "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      kThroughKey, std::to_string(rowid)));
  return {};
}

Result<std::int64_t> log_end(Database& db) {
  Statement statement = CORVANITE_TRY(db.prepare("SELECT COALESCE(MAX(rowid), 0) FROM events"));
  CORVANITE_TRY(statement.step());
  return statement.column_int64(0);
}

// The description or comment an event's stored payload holds; none for any other
// payload, or one that does not read (its fold fails on it too).
std::optional<std::string> text_of(std::string_view type, std::string_view payload) {
  if (type != kDescriptionChanged && type != kCommentAdded) return std::nullopt;
  auto read = read_event_payload(payload);
  if (!read) return std::nullopt;
  if (auto* description = std::get_if<DescriptionChanged>(&*read)) return std::move(description->description);
  if (auto* comment = std::get_if<CommentAdded>(&*read)) return std::move(comment->body);
  return std::nullopt;
}

// Whether an event after `after`, up to `through`, holds a text.
Result<bool> texts_between(Database& db, std::int64_t after, std::int64_t through) {
  Statement statement = CORVANITE_TRY(db.prepare(
      "SELECT EXISTS(SELECT 1 FROM events WHERE rowid > ?1 AND rowid <= ?2 AND type IN (?3, ?4))"));
  CORVANITE_TRY(statement.bind_all(after, through, kDescriptionChanged, kCommentAdded));
  CORVANITE_TRY(statement.step());
  return CORVANITE_TRY(statement.column_int64(0)) != 0;
}

Result<void> insert_text(Database& db, std::int64_t rowid, std::string_view text) {
  if (text.empty()) return {};
  Statement insert = CORVANITE_TRY(db.prepare("INSERT INTO task_text_index (rowid, text) VALUES (?1, ?2)"));
  CORVANITE_TRY(insert.bind_all(rowid, text_index_form(text)));
  return insert.run();
}

}  // namespace

Result<bool> has_task_text_index(Database& db) {
  Statement exists = CORVANITE_TRY(
      db.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'task_text_index')"));
  CORVANITE_TRY(exists.step());
  return CORVANITE_TRY(exists.column_int64(0)) != 0;
}

Result<void> ensure_task_text_index(Database& db) {
  if (CORVANITE_TRY(has_task_text_index(db))) return {};
  Transaction transaction = CORVANITE_TRY(Transaction::begin(db));
  CORVANITE_TRY(db.exec(kCreateIndex));
  // A table made again (after it was dropped by hand) starts from the first event.
  CORVANITE_TRY(set_indexed_through(db, 0));
  return transaction.commit();
}

Result<bool> task_text_index_is_whole(Database& db) {
  const std::int64_t through = CORVANITE_TRY(indexed_through(db));
  const std::int64_t end = CORVANITE_TRY(log_end(db));
  if (through >= end) return true;
  return end - through <= kNearbyEvents && !CORVANITE_TRY(texts_between(db, through, end));
}

Result<bool> catch_up_task_text_index(Database& db, CatchUpBound bound, const std::function<bool()>& enough) {
  const std::int64_t through = CORVANITE_TRY(indexed_through(db));
  const std::int64_t end = CORVANITE_TRY(log_end(db));
  if (through >= end) return true;
  Statement events = CORVANITE_TRY(
      db.prepare("SELECT rowid, type, payload FROM events WHERE rowid > ?1 ORDER BY rowid LIMIT ?2"));
  CORVANITE_TRY(events.bind_all(through, bound.events));
  std::int64_t last = through;
  std::size_t text_bytes = 0;
  while (CORVANITE_TRY(events.step())) {
    last = CORVANITE_TRY(events.column_int64(0));
    const std::string_view type = CORVANITE_TRY(events.column_text_view(1));
    if (const std::optional<std::string> text = text_of(type, CORVANITE_TRY(events.column_text_view(2)))) {
      CORVANITE_TRY(insert_text(db, last, *text));
      text_bytes += text->size();
    }
    if (text_bytes >= bound.text_bytes || (enough && enough())) break;
  }
  events.reset();
  CORVANITE_TRY(set_indexed_through(db, last));
  return last >= end;
}

Result<void> index_stored_events(Database& db, std::int64_t stored_before, std::span<const StoredText> texts) {
  const std::int64_t through = CORVANITE_TRY(indexed_through(db));
  // Events between that hold no text (titles, states) leave nothing to index; any
  // other way is the catch-up's, and the texts just stored wait for it too.
  if (through < stored_before &&
      (stored_before - through > kNearbyEvents || CORVANITE_TRY(texts_between(db, through, stored_before)))) {
    catch_up_task_text_index_later(db);
    return {};
  }
  for (const StoredText& stored : texts) CORVANITE_TRY(insert_text(db, stored.rowid, stored.text));
  return set_indexed_through(db, CORVANITE_TRY(log_end(db)));
}

std::optional<std::string_view> search_text_of(const EventPayload& payload) {
  if (const auto* description = std::get_if<DescriptionChanged>(&payload)) return description->description;
  if (const auto* comment = std::get_if<CommentAdded>(&payload)) return comment->body;
  return std::nullopt;
}

Result<std::optional<std::vector<std::string>>> tasks_that_may_hold(Database& db, std::string_view query,
                                                                    std::size_t most_tasks) {
  using Tasks = std::optional<std::vector<std::string>>;
  if (!CORVANITE_TRY(task_text_index_is_whole(db))) {
    // Indexing here would cost the key its time; the catch-up, asked for already by
    // what left the index behind, is asked for again should it have given up.
    catch_up_task_text_index_later(db);
    return Tasks();
  }
  const std::optional<std::string> match = text_index_query(query);
  if (!match) return Tasks(std::vector<std::string>());
  Statement statement = CORVANITE_TRY(
      db.prepare("SELECT e.task_id FROM task_text_index AS i CROSS JOIN events AS e ON e.rowid = i.rowid "
                 "WHERE task_text_index MATCH ?1"));
  CORVANITE_TRY(statement.bind_all(*match));
  std::unordered_set<std::string> seen;
  std::vector<std::string> tasks;
  // Each task's texts are many events; a query that many of them hold is given up
  // on before all are read.
  const std::size_t most_events = most_tasks * 64;
  std::size_t events = 0;
  while (CORVANITE_TRY(statement.step())) {
    if (++events > most_events) return Tasks();
    const std::string_view task_id = CORVANITE_TRY(statement.column_text_view(0));
    if (seen.contains(std::string(task_id))) continue;
    if (tasks.size() == most_tasks) return Tasks();
    seen.emplace(task_id);
    tasks.emplace_back(task_id);
  }
  return Tasks(std::move(tasks));
}

}  // namespace corvanite
