/*
 * Wraps the store's calls so that an error becomes a recorded gtest failure carrying the store's
 * message. Such a failure does not end the test: create_task, append and import go on with an
 * empty value, and query_int with -1. The helpers work on the one store that SetUp opens, while
 * open_again gives a test a further connection to the same project.
 */
#include "support/project_store_fixture.h"

#include "store/event_append.h"
#include "store/sync_exchange.h"
#include "store/task_numbers.h"

namespace corvanite::testing {

// gtest calls this once the members are constructed, so env_ is in place before the store is
// opened.
void ProjectStoreTest::SetUp() { store_.emplace(open_again()); }

ProjectStore ProjectStoreTest::open_again() {
  auto opened = open_project_store(kTestProject);
  if (!opened) ADD_FAILURE() << opened.error().message();
  return std::move(opened).value();
}

std::string ProjectStoreTest::create_task(const std::string& title, std::int64_t timestamp, bool linked,
                                          const std::optional<std::string>& parent_id) {
  auto id = insert_task(store(), Actor::user(), title, parent_id, timestamp, linked);
  if (!id) ADD_FAILURE() << id.error().message();
  return id.value_or("");
}

Event ProjectStoreTest::append(const std::string& task_id, const EventPayload& payload, std::int64_t timestamp) {
  auto event = append_event(store(), task_id, Actor::user(), payload, timestamp);
  if (!event) ADD_FAILURE() << event.error().message();
  return event.value_or(Event{});
}

std::vector<std::string> ProjectStoreTest::import(const std::vector<Event>& events) {
  auto touched = import_remote_events(store(), events);
  if (!touched) ADD_FAILURE() << touched.error().message();
  return touched.value_or(std::vector<std::string>{});
}

std::int64_t ProjectStoreTest::query_int(const std::string& sql) {
  auto statement = db().prepare(sql);
  if (!statement) {
    ADD_FAILURE() << statement.error().message();
    return -1;
  }
  auto row = statement->step();
  // `!row` is an error from step and `!*row` a result without rows; both end as -1.
  if (!row || !*row) {
    ADD_FAILURE() << "no row for " << sql;
    return -1;
  }
  return statement->column_int64(0).value_or(-1);
}

Event remote_event(std::string id, std::string task_id, std::int64_t seq, Hlc hlc, std::string replica_id,
                   EventPayload payload, std::int64_t timestamp) {
  // Touches no store: the event gets into one when a test passes it to import.
  return Event{std::move(id), std::move(task_id), seq,    hlc, std::move(replica_id), Actor::user(),
               timestamp,     std::move(payload)};
}

}  // namespace corvanite::testing
