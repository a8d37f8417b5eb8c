/*
 * Appends events to a project's log and checks the sequence number, the clock stamp and the stored
 * task that result. Sequence numbers count within a task, while stamps come from one clock for the
 * project; events imported from a peer move both. A task's state is the fold of its events in
 * stamp order, so the stamp decides which edit shows. Refused appends are followed by checks that
 * nothing was left behind. The last two tests write through a second connection, to show that what
 * the first one remembers gives way to what the log holds.
 */
#include "store/event_append.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>

#include "model/content_bounds.h"
#include "store/task_memo.h"
#include "store/sync_exchange.h"
#include "store/task_numbers.h"
#include "store/task_projection.h"
#include "store/task_reads.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

using testing::remote_event;

TEST(NextLocalStamp, FollowsTheNewestStoredStamp) {
  constexpr std::int64_t kLastWall = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    Hlc newest;
    std::int64_t timestamp;
    std::optional<Hlc> expected;
  };
  // The result has to sort after the newest stamp whatever the clock says. A later time starts at
  // counter 0, and otherwise the wall stays and the counter goes up: {10000, 3} at time 5000 gives
  // {10000, 4}. 4294967295 is the top of 32 bits, so the next step raises the wall by one, and
  // with the wall at its own top as well no stamp is left.
  const Case cases[] = {
      {"a later clock starts a new wall", {1000, 7}, 1001, Hlc{1001, 0}},
      {"the same millisecond counts up", {1000, 0}, 1000, Hlc{1000, 1}},
      {"a clock 5 s behind keeps the wall", {10000, 3}, 5000, Hlc{10000, 4}},
      {"an empty store at time 0", {0, 0}, 0, Hlc{0, 1}},
      {"at the counter's top the wall moves on", {1000, 4294967295u}, 1000, Hlc{1001, 0}},
      {"a negative time is behind", {0, 0}, -5, Hlc{0, 1}},
      {"the last wall counts up", {kLastWall, 4}, 1000, Hlc{kLastWall, 5}},
      {"after the last stamp there is none", {kLastWall, 4294967295u}, 1000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(next_local_stamp(c.newest, c.timestamp), c.expected) << c.what;
}

class AppendTest : public testing::ProjectStoreTest {};

TEST_F(AppendTest, StampsAndSequenceNumbersAcrossTasks) {
  const Event first = *append_event(store(), "t1", Actor::user(), TaskCreated{1, "One", {}}, 5000);
  EXPECT_EQ(first.seq, 1);
  EXPECT_EQ(first.hlc, (Hlc{5000, 0}));
  EXPECT_EQ(first.replica_id, store().replica_id());
  EXPECT_EQ(first.id.size(), 36u);

  // Same millisecond on another task: one clock for the whole project.
  const Event second = *append_event(store(), "t2", Actor::system(), TaskCreated{2, "Two", {}}, 5000);
  // The sequence starts again at 1 for the second task, while the shared clock goes on from {5000,
  // 0} to {5000, 1}.
  EXPECT_EQ(second.seq, 1);
  EXPECT_EQ(second.hlc, (Hlc{5000, 1}));

  // A clock that went back keeps the wall; the row keeps the caller's time.
  const Event behind = append("t1", TitleChanged{"Uno"}, 1000);
  EXPECT_EQ(behind.seq, 2);
  EXPECT_EQ(behind.hlc, (Hlc{5000, 2}));
  EXPECT_EQ(query_int("SELECT timestamp FROM events WHERE id = '" + behind.id + "'"), 1000);

  const auto events = load_task_events(store(), "t1");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0], first);
  EXPECT_EQ((*events)[1], behind);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events WHERE type = 'title_changed'"), 1);
  // The edit made at time 1000 still wins over the title from time 5000, because its stamp {5000,
  // 2} sorts later.
  EXPECT_EQ(load_task(store(), "t1")->title, "Uno");
}

TEST_F(AppendTest, ARemoteStampAheadPushesTheClockForward) {
  const std::string task = create_task("T", 1000);
  const std::int64_t hour_ahead = 1000 + 3'600'000;
  import({remote_event("r1", task, 2, {hour_ahead, 6}, "peer", TitleChanged{"remote"}, hour_ahead)});
  const Event local = append(task, TitleChanged{"local"}, 2000);
  // The local time 2000 is behind the imported wall 3601000, so the wall is kept and the counter
  // goes from 6 to 7. With a stamp taken from the local time, this edit would sort before the
  // remote one and not show.
  EXPECT_EQ(local.hlc, (Hlc{hour_ahead, 7}));
  EXPECT_EQ(local.seq, 3) << "imported events count for the sequence";
  EXPECT_EQ(load_task(store(), task)->title, "local");
}

// A stamp whose counter is at its top, such as one pulled from elsewhere: the next
// local edit still sorts after it, so that it is the one the task shows.
TEST_F(AppendTest, AfterACounterAtItsTopTheWallMovesOn) {
  const std::string task = create_task("T", 1000);
  import({remote_event("r1", task, 2, {9000, 4294967295u}, "peer", TitleChanged{"x"}, 9000)});
  // Time 9000 equals the stored wall and its counter cannot grow, so the wall goes one past the
  // local clock.
  EXPECT_EQ(append(task, TitleChanged{"y"}, 9000).hlc, (Hlc{9001, 0}));
  EXPECT_EQ(load_task(store(), task)->title, "y");
}

// What an earlier version pulled unchecked may stand at the top of its range: the next
// append says so instead of going past it.
TEST_F(AppendTest, NoAppendGoesPastTheLastSequenceNumberOrStamp) {
  const std::string task = create_task("T", 1000);
  import({remote_event("r1", task, kMaxExactInteger, {2000, 0}, "peer", TitleChanged{"x"}, 2000)});
  // This refusal concerns one task only, so it has to come before the import below, which uses up
  // the clock for the whole project.
  auto refused = append_event(store(), task, Actor::user(), TitleChanged{"y"}, 3000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "task " + task + " takes no further event: its log holds the highest sequence number");

  const std::string other = create_task("Other", 1000);
  import({remote_event("r2", other, 2, {std::numeric_limits<std::int64_t>::max(), 4294967295u}, "peer",
                       TitleChanged{"x"}, 2000)});
  // The task's highest sequence number is only 2 here, so the stamp alone is what stops the
  // append.
  refused = append_event(store(), other, Actor::user(), TitleChanged{"y"}, 3000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the project takes no further event: its clock holds the last stamp");
  // The two rows are the creations of the two tasks; neither refused append left one.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events WHERE replica_id <> 'peer'"), 2);
}

TEST_F(AppendTest, ATaskWithoutEventsAcceptsOnlyItsCreation) {
  auto refused = append_event(store(), "ghost", Actor::user(), TitleChanged{"x"}, 1000);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "task not found: ghost");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 0);

  // A task whose creation has not arrived yet has events, so it takes appends.
  import({remote_event("r1", "later", 1, {100, 0}, "peer", TitleChanged{"early"}, 100)});
  EXPECT_EQ(append("later", TitleChanged{"again"}, 3000).seq, 2);
  // Two events are stored by now, but without the creation they make no task to load.
  EXPECT_EQ(load_task(store(), "later").error().message(), "task not found: later");
}

TEST_F(AppendTest, NumberAssignedEndsTheWaitForAPermanentNumber) {
  const std::string linked = create_task("Linked", 1000, /*linked=*/true);
  const std::string local = create_task("Local", 1000);
  EXPECT_TRUE(*is_number_pending(store(), linked));
  append(linked, NumberAssigned{57});
  append(local, NumberAssigned{58});  // no row to delete is no error
  EXPECT_FALSE(*is_number_pending(store(), linked));
  EXPECT_EQ(load_task(store(), linked)->number, 57);
}

TEST_F(AppendTest, AFailingProjectionWriteLeavesNothing) {
  const std::string task = create_task("T", 1000, /*linked=*/true);
  // The trigger makes the update of the task's row fail once the append is under way. The event
  // and the end of the wait for a number must then be undone together, which the counts below
  // check.
  ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON task_state BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  auto failed = append_event(store(), task, Actor::user(), NumberAssigned{9}, 2000);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "database error: refused");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 1);
  EXPECT_TRUE(*is_number_pending(store(), task));
  // A transaction left open here would keep the write lock and be in the way of the next append on
  // this connection.
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(AppendTest, ADamagedEventOfTheTaskFailsItsAppends) {
  const std::string task = create_task("T", 1000);
  const std::string other = create_task("Other", 1000);
  // Written by SQL past the append, so the damage is found only when the task's events are read.
  // The other task's log is intact and goes on taking events.
  ASSERT_TRUE(db().exec("UPDATE events SET payload = '{not json' WHERE task_id = '" + task + "'"));
  auto failed = append_event(store(), task, Actor::user(), TitleChanged{"x"}, 2000);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Serialization);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events WHERE task_id = '" + task + "'"), 1);
  EXPECT_TRUE(append_event(store(), other, Actor::user(), TitleChanged{"y"}, 2000));
}

// The connection remembers each task's highest sequence number; whatever else adds
// to the log in between, the next append still gets one past the highest stored.
TEST_F(AppendTest, SequenceNumbersContinueWhateverElseWroteTheLog) {
  const std::string task = create_task("T", 1000);
  EXPECT_EQ(append(task, TitleChanged{"a"}).seq, 2);
  // A second connection to the same database, with a memory of its own: what it writes is not
  // noted by the first.
  ProjectStore other = open_again();
  // Adds the given number of rows to another task, then one event to the task under test with the
  // chosen sequence number. That number is also part of the ids, which keeps them distinct from
  // call to call.
  const auto bulk_import = [&](ProjectStore& into, std::int64_t rows, std::int64_t seq_of_task) {
    std::vector<Event> events;
    for (std::int64_t i = 0; i < rows; ++i) {
      events.push_back(remote_event("bulk-" + std::to_string(seq_of_task) + "-" + std::to_string(i), "bulk", i + 1,
                                    {1500, static_cast<std::uint32_t>(i)}, "peer", TitleChanged{"x"}, 1500));
    }
    events.push_back(remote_event("high-" + std::to_string(seq_of_task), task, seq_of_task, {1600, 0}, "peer",
                                  TitleChanged{"older stamp, higher number"}, 1600));
    // A failed ASSERT returns from this lambda only; the loop over the steps goes on.
    ASSERT_TRUE(import_remote_events(into, events));
  };
  struct Step {
    const char* what;
    std::function<void()> between;
    std::int64_t next_seq;
  };
  // The steps build on one log, so their order matters. The task holds 1 and 2 at the start and
  // the first step takes 3; the other connection takes 4, which leaves 5. Imports of 9, 20 and 40
  // lead to 10, 21 and 41. In the largest import, kMemoCatchUpRows rows and the one for the task
  // make one more than that limit.
  const Step steps[] = {
      {"nothing in between", [] {}, 3},
      {"another connection appends",
       [&] { ASSERT_TRUE(append_event(other, task, Actor::user(), TitleChanged{"b"}, 3000)); }, 5},
      {"this connection imports a higher number with an older stamp", [&] { bulk_import(store(), 0, 9); }, 10},
      {"another connection imports one", [&] { bulk_import(other, 3, 20); }, 21},
      {"more rows than the memo reads", [&] { bulk_import(other, kMemoCatchUpRows, 40); }, 41},
      {"an append that fails after its insert",
       [&] {
         ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON task_state BEGIN SELECT RAISE(ABORT, 'no'); END"));
         EXPECT_FALSE(append_event(store(), task, Actor::user(), TitleChanged{"refused"}, 4000));
         // The trigger has to go, or the append that follows this step would be refused as well.
         ASSERT_TRUE(db().exec("DROP TRIGGER refuse"));
       },
       42},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.between();
    EXPECT_EQ(append(task, TitleChanged{step.what}, 5000).seq, step.next_seq);
  }
  // The refused append had inserted its event under 42 as well. One row shows that it was undone
  // and its number given out again.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events WHERE task_id = '" + task + "' AND seq = 42"), 1);
}

// The connection remembers the tasks it folded last; whatever else writes the log or
// the rows in between, an append folds onto the task as its whole log has it.
TEST_F(AppendTest, AnAppendFoldsOntoTheTaskAsItsWholeLogHasIt) {
  const std::string task = create_task("T", 1000);
  ProjectStore other = open_again();
  int imported = 0;
  const auto import_from_peer = [&](ProjectStore& into, Hlc stamp, const std::string& title) {
    ++imported;
    // The peer's numbers may repeat local ones: the first import has 101, the append after it gets
    // 102, and the second import has 102 too. The stamp, not this number, places the event in the
    // fold.
    const std::vector<Event> events{remote_event("peer-" + std::to_string(imported), task, 100 + imported, stamp,
                                                 "peer", TitleChanged{title}, stamp.wall)};
    ASSERT_TRUE(import_remote_events(into, events));
  };
  struct Step {
    const char* what;
    std::function<void()> between;
  };
  // An event at 1500 belongs before the comment stamped from time 4001, so it cannot just be
  // folded on top of the remembered task. The import at 9000000000000 pushes the clock ahead, and
  // later comments keep that wall and count up. The damaged row shows that the append does not
  // depend on the stored state being readable.
  const Step steps[] = {
      {"nothing in between", [] {}},
      {"another connection appends",
       [&] { ASSERT_TRUE(append_event(other, task, Actor::user(), LabelAdded{"other"}, 3000)); }},
      {"another connection imports an event that sorts first", [&] { import_from_peer(other, {1500, 0}, "early"); }},
      {"another connection imports an event that sorts last",
       [&] { import_from_peer(other, {9'000'000'000'000, 0}, "late"); }},
      {"this connection imports one", [&] { import_from_peer(store(), {1600, 0}, "mine"); }},
      {"the stored row is damaged", [&] { ASSERT_TRUE(db().exec("UPDATE task_state SET data = '{'")); }},
      {"more tasks are edited than the memo keeps",
       [&] {
         // The bound is inclusive, so one more task is made than the memo keeps, and the task
         // under test is no longer among the last ones folded.
         for (std::size_t i = 0; i <= kMemoFoldedTasks; ++i) create_task("other " + std::to_string(i), 2000);
       }},
  };
  std::int64_t comment = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.between();
    // Gives each comment its own id and time: the first is c1 at 4001.
    ++comment;
    auto appended = append_event_with_task(store(), task, Actor::user(),
                                           CommentAdded{"c" + std::to_string(comment), step.what, std::nullopt},
                                           4000 + comment);
    ASSERT_TRUE(appended) << appended.error().message();
    // Folding the stored log from its start gives the reference, without what the connection
    // remembers.
    const std::optional<Task> whole = fold_task(*load_task_events(store(), task));
    ASSERT_TRUE(whole);
    EXPECT_EQ(appended->task, whole);
    auto row = db().prepare("SELECT data FROM task_state WHERE id = ?1");
    ASSERT_TRUE(row && row->bind_all(task) && *row->step());
    // The row must hold the same task as the returned value, character for character, so the
    // append after the damage has to write it whole again.
    EXPECT_EQ(row->column_text(0).value_or(""), task_to_json(*whole));
  }
}

}  // namespace
}  // namespace corvanite
