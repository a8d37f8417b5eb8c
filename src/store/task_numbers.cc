/*
 * Draws task numbers from counters kept in the database and creates tasks that carry them.
 * Creation checks for room, draws a number, appends the creation event, notes a provisional number
 * as pending and counts the task, all in one transaction. The remaining functions draw a number
 * alone or read the pending and projected numbers back.
 */
#include "store/task_numbers.h"

#include "model/event_payload.h"
#include "store/event_append.h"
#include "store/task_room.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

// The four statements of one counter, which count up from the highest projected
// number and never hand a number out twice.
struct NumberCounter {
  std::string_view raise_to_seed;
  std::string_view count_up;
  std::string_view read;
};

constexpr NumberCounter kLocalNumbers = {
    "INSERT INTO counters (name, value) VALUES ('task_number', ?1) "
    "ON CONFLICT(name) DO UPDATE SET value = MAX(value, ?1)",
    "UPDATE counters SET value = value + 1 WHERE name = 'task_number'",
    "SELECT value FROM counters WHERE name = 'task_number'",
};

// A row of its own, so drawing a provisional number does not advance `task_number`. Both counters
// are seeded from the same task_state maximum.
constexpr NumberCounter kProvisionalNumbers = {
    "INSERT INTO counters (name, value) VALUES ('pending_number', ?1) "
    "ON CONFLICT(name) DO UPDATE SET value = MAX(value, ?1)",
    "UPDATE counters SET value = value + 1 WHERE name = 'pending_number'",
    "SELECT value FROM counters WHERE name = 'pending_number'",
};

// Reads the first column of the first row. A query without a row is an error here, so callers pass
// an aggregate or read a counter row that exists by then.
Result<std::int64_t> single_integer(Database& db, std::string_view sql) {
  Statement statement = CORVANITE_TRY(db.prepare(sql));
  if (!CORVANITE_TRY(statement.step())) return std::unexpected(Error::database("the query returned no row"));
  return CORVANITE_TRY(statement.column_int64(0));
}

// Inside the caller's transaction, so that the four steps are one unit.
Result<std::int64_t> hand_out_number(Database& db, const NumberCounter& counter) {
  // MAX over an empty table is NULL, hence the COALESCE: the first number is 1. With the counter
  // at 5 and the highest projected number 9, the counter is raised to 9 and 10 is handed out; with
  // the counter at 12 it stays there and 13 follows.
  const std::int64_t seed = CORVANITE_TRY(single_integer(db, "SELECT COALESCE(MAX(number), 0) FROM task_state"));
  // Must come before the count: it also creates the counter's row, without which the update would
  // match nothing and the read would find no row.
  CORVANITE_TRY(db.execute(counter.raise_to_seed, seed));
  CORVANITE_TRY(db.execute(counter.count_up));
  return single_integer(db, counter.read);
}

}  // namespace

Result<std::int64_t> next_task_number(ProjectStore& store) {
  Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
  const std::int64_t number = CORVANITE_TRY(hand_out_number(store.database(), kLocalNumbers));
  // The number is spent once this commits, whether or not the caller uses it, so gaps can occur.
  CORVANITE_TRY(transaction.commit());
  return number;
}

Result<std::string> insert_task(ProjectStore& store, const Actor& actor, std::string_view title,
                                const std::optional<std::string>& parent_id, std::int64_t timestamp,
                                bool linked) {
  Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
  std::string task_id =
      CORVANITE_TRY(insert_task_in_transaction(store, transaction, actor, title, parent_id, timestamp, linked));
  CORVANITE_TRY(transaction.commit());
  return task_id;
}

// Leaves the commit to the caller. A failure after the number is drawn leaves the counter change
// in the open transaction, so the caller must not commit after an error.
Result<std::string> insert_task_in_transaction(ProjectStore& store, const Transaction& transaction,
                                               const Actor& actor, std::string_view title,
                                               const std::optional<std::string>& parent_id, std::int64_t timestamp,
                                               bool linked) {
  Database& db = transaction.database();
  CORVANITE_TRY(check_new_task_room(db, parent_id));
  const std::int64_t number = CORVANITE_TRY(hand_out_number(db, linked ? kProvisionalNumbers : kLocalNumbers));
  std::string task_id = new_uuid();
  CORVANITE_TRY(append_event_in_transaction(store, transaction, task_id, actor,
                                            TaskCreated{number, std::string(title), parent_id}, timestamp));
  if (linked) {
    CORVANITE_TRY(db.execute("INSERT OR IGNORE INTO pending_numbers (task_id, provisional) VALUES (?1, ?2)",
                             task_id, number));
  }
  CORVANITE_TRY(count_in_log(db, task_id, TaskLogSize{}));  // one more task of the project
  return task_id;
}

Result<std::vector<PendingNumber>> list_pending_numbers(ProjectStore& store) {
  Statement statement = CORVANITE_TRY(store.database().prepare("SELECT task_id, provisional FROM pending_numbers"));
  std::vector<PendingNumber> pending;
  CORVANITE_TRY(statement.for_each_row([&](const Statement& row) -> Result<void> {
    pending.push_back(PendingNumber{CORVANITE_TRY(row.column_text(0)), CORVANITE_TRY(row.column_int64(1))});
    return {};
  }));
  return pending;
}

Result<std::optional<std::int64_t>> max_task_number(ProjectStore& store) {
  Statement statement = CORVANITE_TRY(store.database().prepare("SELECT MAX(number) FROM task_state"));
  // An aggregate without GROUP BY yields one row even for an empty table, so only a failure of the
  // step matters; the NULL it then holds becomes none.
  CORVANITE_TRY(statement.step());
  return CORVANITE_TRY(statement.column_optional_int64(0));
}

}  // namespace corvanite
