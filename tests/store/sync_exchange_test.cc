/*
 * Runs both directions of a log exchange against a real store: reading the log in pages after a
 * cursor, and importing events that other replicas wrote. The tests write local events with
 * create_task and append, build foreign ones with chosen stamps through remote_event, and get back
 * from import the ids of the tasks that gained events. They then read the log, the projected task
 * row or pending_numbers, which an import has to keep in step. The last two tests cover moving a
 * push cursor past pulled events and holding back log copies while a pull runs.
 */
#include "store/sync_exchange.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "store/connection_pool.h"
#include "store/log_copies.h"
#include "store/task_projection.h"
#include "store/task_reads.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

using testing::remote_event;

class SyncExchangeTest : public testing::ProjectStoreTest {
 protected:
  // A failed read counts as a test failure and gives an empty page, so an expectation that a page
  // is empty cannot pass quietly on an error.
  std::vector<Event> page(const SyncCursor& cursor, std::int64_t limit) {
    auto events = events_after_cursor(store(), cursor, limit);
    EXPECT_TRUE(events) << events.error().message();
    return events.value_or(std::vector<Event>{});
  }
};

// Holds the four values that decide merge order, from the most significant to the least: wall
// time, counter, replica, event id. Built from the last event of a page, it makes the next page
// start right after that event.
SyncCursor cursor_at(const Event& event) {
  return SyncCursor{event.hlc.wall, event.hlc.counter, event.replica_id, event.id};
}

TEST_F(SyncExchangeTest, PagesOfTheWholeLogInMergeOrder) {
  std::vector<std::string> order;
  // Each of the five tasks gets one creation and 49 title changes, 250 events in all, so pages of
  // 100 come back with 100, 100 and 50 events and a fourth is empty.
  for (int task = 0; task < 5; ++task) {
    const std::string id = create_task("T" + std::to_string(task), 1000 + task);
    order.push_back(id);
    for (int i = 0; i < 49; ++i) {
      append(id, TitleChanged{std::to_string(i)}, 2000 + task * 100 + i);
    }
  }
  const std::vector<Event> first = page(SyncCursor{}, 100);
  const std::vector<Event> second = page(cursor_at(first.back()), 100);
  const std::vector<Event> third = page(cursor_at(second.back()), 100);
  ASSERT_EQ(first.size(), 100u);
  ASSERT_EQ(second.size(), 100u);
  ASSERT_EQ(third.size(), 50u);
  EXPECT_TRUE(page(cursor_at(third.back()), 100).empty());
  std::vector<Event> all = first;
  all.insert(all.end(), second.begin(), second.end());
  all.insert(all.end(), third.begin(), third.end());
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), merge_order_before));
  EXPECT_EQ(all[0].task_id, order[0]);
  EXPECT_EQ(all[249].task_id, order[4]);
}

TEST_F(SyncExchangeTest, ACursorExcludesItsOwnEventAndTiesBreakByReplicaThenId) {
  const std::string task = create_task("T", 1);
  import({remote_event("b", task, 2, {500, 3}, "replica-b", TitleChanged{"b"}),
          remote_event("a", task, 2, {500, 3}, "replica-b", TitleChanged{"a"}),
          remote_event("c", task, 2, {500, 3}, "replica-c", TitleChanged{"c"})});
  // All three events share the stamp {500, 3}. The cursor names a, which is left out; b follows by
  // its id and c by its replica. That b was imported first plays no part.
  const std::vector<Event> after = page(SyncCursor{500, 3, "replica-b", "a"}, 10);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].id, "b");
  EXPECT_EQ(after[1].id, "c");
  // The projection folds in the same order as the pages, so c, which sorts last, decides the
  // title.
  EXPECT_EQ(load_task(store(), task)->title, "c");
}

TEST_F(SyncExchangeTest, ImportKeepsTheAuthorsValuesAndReportsEachTaskOnce) {
  const std::vector<Event> pulled = {
      remote_event("e1", "task-b", 1, {100, 0}, "peer", TaskCreated{7, "B", {}}, 90),
      remote_event("e2", "task-a", 1, {101, 0}, "peer", TaskCreated{8, "A", {}}, 91),
      remote_event("e3", "task-b", 1, {102, 0}, "peer", TitleChanged{"B2"}, 92),
  };
  // Ids come back in the order in which the batch first names each task, so task-b precedes
  // task-a, and it appears once although e1 and e3 both belong to it.
  EXPECT_EQ(import(pulled), (std::vector<std::string>{"task-b", "task-a"}));
  const std::vector<Event> stored = *load_task_events(store(), "task-b");
  EXPECT_EQ(stored, (std::vector<Event>{pulled[0], pulled[2]})) << "same seq twice, stamps and times unchanged";
  EXPECT_EQ(load_task(store(), "task-b")->title, "B2");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events WHERE type = 'task_created'"), 2);

  EXPECT_TRUE(import(pulled).empty()) << "a second import stores nothing";
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 3);
  EXPECT_TRUE(import({}).empty());
}

TEST_F(SyncExchangeTest, AnImportedPermanentNumberSettlesTheProvisionalOne) {
  const std::string task = create_task("T", 1000, /*linked=*/true);
  // A linked task starts with a provisional number. This event gives it 57 and has to clear the
  // pending mark as well.
  const Event assigned = remote_event("n1", task, 2, {2000, 0}, "peer", NumberAssigned{57}, 2000);
  EXPECT_EQ(import({assigned}), (std::vector<std::string>{task}));
  Task read = *load_task(store(), task);
  EXPECT_EQ(read.number, 57);
  EXPECT_FALSE(read.number_pending);

  // The same event already present deletes nothing.
  ASSERT_TRUE(db().execute("INSERT INTO pending_numbers (task_id, provisional) VALUES (?1, 1)", task));
  // The row put back by hand reveals whether pending_numbers was touched: settling must follow
  // from storing n1, not from n1 merely being in the batch.
  EXPECT_TRUE(import({assigned}).empty());
  EXPECT_TRUE(*is_number_pending(store(), task));
}

TEST_F(SyncExchangeTest, AnOlderRemoteEditIsOverriddenByANewerLocalOne) {
  const std::string task = create_task("T", 1000);
  append(task, TitleChanged{"local"}, 5000);
  import({remote_event("r", task, 2, {3000, 0}, "peer", TitleChanged{"remote"}, 3000)});
  // The remote edit arrives last, but its stamp of 3000 sorts before the local edit made at 5000,
  // so the fold applies it first and the local title replaces it.
  EXPECT_EQ(load_task(store(), task)->title, "local");
}

TEST_F(SyncExchangeTest, EventsOfATaskWhoseCreationHasNotArrivedAreStored) {
  EXPECT_EQ(import({remote_event("r", "unborn", 2, {3000, 0}, "peer", TitleChanged{"x"})}),
            (std::vector<std::string>{"unborn"}));
  // Without a creation there is nothing to build a row from, so the edit stays in the log alone,
  // yet its task is still reported.
  EXPECT_FALSE(load_task(store(), "unborn"));
  EXPECT_EQ(import({remote_event("c", "unborn", 1, {2000, 0}, "peer", TaskCreated{1, "born", {}})}),
            (std::vector<std::string>{"unborn"}));
  // The creation at 2000 sorts before the stored edit at 3000, so the title goes from "born" to
  // "x". Folding only the newly arrived event would have left "born".
  EXPECT_EQ(load_task(store(), "unborn")->title, "x");
}

TEST_F(SyncExchangeTest, AFailingImportStoresNothing) {
  const std::string task = create_task("T", 1000, /*linked=*/true);
  // Both incoming events are sound; it is the stored creation of the task that can no longer be
  // decoded, which makes the import fail with a Serialization error.
  ASSERT_TRUE(db().exec("UPDATE events SET payload = 'damaged' WHERE task_id = '" + task + "'"));
  auto failed = import_remote_events(
      store(), std::vector<Event>{remote_event("ok", "other", 1, {1, 0}, "peer", TaskCreated{2, "O", {}}),
                                  remote_event("n", task, 2, {2, 0}, "peer", NumberAssigned{9})});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Serialization);
  // The one event left is the damaged creation. Even "ok", which belongs to another task, is
  // rolled back, and the number stays pending.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 1);
  EXPECT_TRUE(*is_number_pending(store(), task));
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(SyncExchangeTest, ADamagedRowFailsThePage) {
  create_task("T", 1000);
  // An empty array is valid JSON but not an actor. The whole page has to fail, because a reader
  // that skipped the row would carry its cursor past an event nobody received.
  ASSERT_TRUE(db().exec("UPDATE events SET actor = '[]'"));
  EXPECT_FALSE(events_after_cursor(store(), SyncCursor{}, 100));
}

// Each import folds only what it adds onto the stored row where its events sort after
// the stored ones, and the whole log otherwise; either way the row is the one a fold
// of the whole log gives.
TEST_F(SyncExchangeTest, AnImportLeavesEachRowAsAFoldOfTheWholeLogGivesIt) {
  const std::string local = create_task("local", 1000);
  append(local, TitleChanged{"local 2"}, 2000);
  // The cases share one store and run in this order, each building on what the earlier ones left:
  // s1 ties with m2 at {5000, 0}, and u1 creates the task that u2 has already edited.
  const struct {
    const char* name;
    std::vector<Event> events;
  } cases[] = {
      {"a new task, its events out of order",
       {remote_event("n2", "new", 2, {3002, 0}, "peer", TitleChanged{"new 2"}),
        remote_event("n1", "new", 1, {3001, 0}, "peer", TaskCreated{5, "new", {}}),
        remote_event("n3", "new", 3, {3003, 0}, "peer", LabelAdded{"x"})}},
      {"edits after the stored ones", {remote_event("a1", local, 3, {4000, 0}, "peer", TitleChanged{"after"}),
                                       remote_event("a2", local, 4, {4001, 0}, "peer", LabelAdded{"y"})}},
      {"an edit among the stored ones", {remote_event("m1", local, 5, {1500, 0}, "peer", TitleChanged{"among"}),
                                         remote_event("m2", local, 6, {5000, 0}, "peer", LabelRemoved{"y"})}},
      {"a shared stamp", {remote_event("s1", local, 7, {5000, 0}, "peer", TitleChanged{"tied"})}},
      {"edits before their creation arrives",
       {remote_event("u2", "late", 2, {6002, 0}, "peer", TitleChanged{"late 2"})}},
      {"the creation after its edits", {remote_event("u1", "late", 1, {6001, 0}, "peer", TaskCreated{6, "late", {}}),
                                        remote_event("u3", "late", 3, {6003, 0}, "peer", TitleChanged{"late 3"})}},
  };
  // The task's whole row, none when it has none.
  const auto row = [&](const std::string& task) -> std::optional<std::string> {
    auto read = db().prepare("SELECT number || title || state || created_at || updated_at || data FROM task_state WHERE id = ?1");
    EXPECT_TRUE(read && read->bind_all(task));
    if (!read || !*read->step()) return std::nullopt;
    return *read->column_text(0);
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    import(each.events);
    // All three tasks are compared after each case. "late" has no row until the last case, and
    // then both sides of the comparison are empty.
    for (const std::string& task : {local, std::string("new"), std::string("late")}) {
      // Has to be read before refold_task, which rewrites the row from the whole log and would
      // hide a difference.
      const std::optional<std::string> imported = row(task);
      ASSERT_TRUE(refold_task(store(), task));
      EXPECT_EQ(imported, row(task)) << task;
    }
  }
  // s1 and m2 share stamp and replica, so s1 sorts after m2 by id, and its title also comes later
  // than "after" at 4000.
  EXPECT_EQ(load_task(store(), local)->title, "tied");
  EXPECT_EQ(load_task(store(), "late")->title, "late 3");
}

// A push cursor passes the events a pull brought and stops at the first one the
// server may lack.
TEST_F(SyncExchangeTest, APushCursorPassesOnlyTheRunOfPulledEventsRightAfterIt) {
  const std::vector<Event> pulled = {remote_event("p1", "t", 1, {1000, 0}, "peer", TaskCreated{1, "T", {}}),
                                     remote_event("p2", "t", 2, {1001, 0}, "peer", TitleChanged{"2"}),
                                     remote_event("p3", "t", 3, {3000, 0}, "peer", TitleChanged{"3"})};
  import(pulled);
  std::vector<RemoteEvent> known;
  for (const Event& event : pulled) known.push_back({event, event_payload_to_json(event.payload)});
  // Nothing unknown lies between p1, p2 and p3, so the cursor runs through to the last of them.
  EXPECT_EQ(*cursor_past(store(), SyncCursor{}, known), cursor_at(pulled[2]));

  // Stored between p2 and p3 and not brought by the pull.
  const Event mine = remote_event("x", "t", 4, {2000, 0}, "other", TitleChanged{"x"});
  import({mine});
  // x at 2000 sorts between p2 at 1001 and p3 at 3000 and is not among the known events, so the
  // cursor stops at p2. Moving on to p3 would leave x out of the next push.
  EXPECT_EQ(*cursor_past(store(), SyncCursor{}, known), cursor_at(pulled[1]));
  // With the cursor already at x, the next event is p3, which is known and can be passed.
  EXPECT_EQ(*cursor_past(store(), cursor_at(mine), known), cursor_at(pulled[2]));
  EXPECT_EQ(*cursor_past(store(), SyncCursor{}, std::span(known).subspan(1)), SyncCursor{}) << "p1 is not known";
  EXPECT_EQ(*cursor_past(store(), SyncCursor{}, {}), SyncCursor{});
}

// A commit that takes the log past kLogCopyPages copies it into the file; while a pull
// copies it beside, no commit of this process does, on its connection or another.
TEST_F(SyncExchangeTest, CheckpointsDeferredForAPullComeBackAfterIt) {
  ProjectStore other = open_again();
  const std::filesystem::path file = sqlite3_db_filename(other.database().handle(), "main");
  // Goes into the keys, "fill-1-1" and later "fill-2-1", so that each fill adds new rows to meta
  // instead of meeting keys already there.
  int fills = 0;
  const auto fill_log = [&](Database& on) {
    // Rows of 4 KB, more of them than the pages at which a commit copies the log.
    const std::string fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(kLogCopyPages + 100) + ") INSERT INTO meta (key, value) SELECT 'fill-" +
                             std::to_string(++fills) + "-' || i, hex(zeroblob(2000)) FROM n";
    ASSERT_TRUE(on.exec(fill));
  };
  {
    // The deferral lasts as long as this object, so the inner block ends it before the last fill.
    const CheckpointsBeside deferred = CheckpointsBeside::begin(store());
    // The size of the main file tells whether the log was copied: commits write to the log beside
    // it, and the file grows only when those pages are moved over.
    const auto before = std::filesystem::file_size(file);
    fill_log(other.database());
    fill_log(db());
    EXPECT_EQ(std::filesystem::file_size(file), before) << "a commit copied the log";
    // An explicit copy still works during the deferral; only the copying that a commit would do is
    // held back.
    EXPECT_TRUE(checkpoint_project_store(testing::kTestProject));
    EXPECT_GT(std::filesystem::file_size(file), before) << "the copy beside did not copy it";
  }
  const auto after = std::filesystem::file_size(file);
  // Uses the connection that did not begin the deferral, to show that its commits copy the log
  // again too.
  fill_log(other.database());
  EXPECT_GT(std::filesystem::file_size(file), after) << "a commit after the pull did not copy the log";
}

}  // namespace
}  // namespace corvanite
