/*
 * Makes up event logs and writes them to SQLite in two ways. Payloads built for a numbered task go
 * to the log writer, which wraps each in an event with an id, sequence number and time and stores
 * the row; the other way commits a finished event alone to a one-table database. Payloads depend
 * only on the task number and count, so runs can be compared. The log writer opens no transaction
 * of its own, and the caller's clock carries on from one log to the next.
 */
#include "bench_store_log.h"

#include <algorithm>
#include <utility>

#include "store/event_append.h"

namespace corvanite::bench {

Result<void> store_task_log(ProjectStore& store, const std::string& task_id, std::vector<EventPayload> payloads,
                            std::int64_t& wall) {
  EventRowWriter rows = CORVANITE_TRY(EventRowWriter::prepare(store, DuplicateEventId::Fail));
  std::int64_t seq = 0;
  for (EventPayload& payload : payloads) {
    // The JSON is made first because the event below takes the payload by move.
    const std::string payload_json = event_payload_to_json(payload);
    // Braced initialisers run left to right, so the id takes seq before ++seq raises it: the first
    // event of task T is T-event-0 with seq 1. Storing the same task id twice would repeat these
    // ids.
    const Event event{task_id + "-event-" + std::to_string(seq), task_id, ++seq, Hlc{wall, 0}, store.replica_id(),
                      Actor::user(), wall, std::move(payload)};
    ++wall;
    CORVANITE_TRY(rows.store(event, payload_json));
  }
  return {};
}

std::string text_of(std::size_t length, int seed) {
  static const std::string words =
      "the board shows each task with its state and the agent session that works on it while the review ";
  std::string text;
  // The words, 97 characters with the closing space, are read as a ring: seed 4 starts at "board",
  // and seeds 97 apart give the same text.
  for (std::size_t i = static_cast<std::size_t>(seed) % words.size(); text.size() < length; ++i) {
    text += words[i % words.size()];
  }
  return text;
}

std::vector<EventPayload> worked_task_payloads(int task, std::size_t count) {
  std::vector<EventPayload> payloads;
  payloads.push_back(TaskCreated{task + 1, "Show the sync status of task " + std::to_string(task), std::nullopt});
  payloads.push_back(DescriptionChanged{text_of(600, task)});
  for (const char* label : {"backend", "sync", "ui"}) payloads.push_back(LabelAdded{label});
  for (int i = 0; i < 8; ++i) {
    payloads.push_back(CommentAdded{"comment-" + std::to_string(task) + "-" + std::to_string(i),
                                    text_of(150, task + i), i % 2 ? std::optional(CommentKind::Answer) : std::nullopt});
  }
  for (int i = 0; i < 3; ++i) {
    payloads.push_back(CodeRefAdded{CodeRef{"app", "src/sync/engine_" + std::to_string(i) + ".cc",
                                            "SyncEngine::run", "0123456789abcdef0123456789abcdef01234567", 40}});
  }
  for (int i = 0; i < 2; ++i) {
    payloads.push_back(CommitRecorded{{"app", "fedcba9876543210fedcba9876543210fedcba9" + std::to_string(i), "fedcba9",
                                       "Show the sync status in the header", "Sam Doe",
                                       {"src/a.cc", "src/b.cc", "ui/src/c.tsx"}, 1'700'000'000'000}});
  }
  payloads.push_back(SessionStarted{"session-" + std::to_string(task), "/work/app", std::nullopt});
  // The part above is 19 payloads and this can only cut it: count 5 leaves the creation, the
  // description and the labels. The TitleChanged fill is never added.
  payloads.resize(std::min(payloads.size(), count), TitleChanged{});
  while (payloads.size() < count) {
    const std::size_t i = payloads.size();
    // Filling starts at i = 19, and 19 % 4 = 3, so a title comes first, then state, priority and
    // tool call in turn; a count of 100 adds 81.
    switch (i % 4) {
      case 0: payloads.push_back(StateChanged{TaskState::InProgress, std::nullopt}); break;
      case 1: payloads.push_back(PriorityChanged{Priority::High}); break;
      case 2: payloads.push_back(ToolCallResolved{"Bash", ToolCallDecision::AutoAccepted}); break;
      default: payloads.push_back(TitleChanged{"Show the sync status of task " + std::to_string(task)}); break;
    }
  }
  return payloads;
}

Result<Database> open_bare_peer(const std::filesystem::path& file) {
  Database db = CORVANITE_TRY(Database::open(file));
  CORVANITE_TRY(db.exec("PRAGMA journal_mode = WAL"));
  CORVANITE_TRY(db.exec(
      "CREATE TABLE IF NOT EXISTS events (id TEXT, task_id TEXT, seq INTEGER, type TEXT, actor TEXT, "
      "timestamp INTEGER, payload TEXT, hlc_wall INTEGER, hlc_counter INTEGER, replica_id TEXT)"));
  return db;
}

Result<void> insert_into_bare_peer(Database& peer, const Event& event, std::string_view payload_json) {
  Transaction transaction = CORVANITE_TRY(Transaction::begin(peer));
  // The values must follow the column order of the table above, as this INSERT names no columns.
  // An error here returns before the commit.
  CORVANITE_TRY(peer.execute("INSERT INTO events VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)", event.id,
                             event.task_id, event.seq, event_type_name(event.payload), actor_to_json(event.actor),
                             event.timestamp, payload_json, event.hlc.wall,
                             static_cast<std::int64_t>(event.hlc.counter), event.replica_id));
  return transaction.commit();
}

}  // namespace corvanite::bench
