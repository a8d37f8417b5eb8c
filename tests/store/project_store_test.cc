#include "store/project_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "store/data_dir.h"
#include "store/event_append.h"
#include "store/task_numbers.h"
#include "store/task_projection.h"
#include "store/task_reads.h"
#include "support/previous_release_store.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::index_names;
using testing::kTestProject;
using testing::open_as_previous_release;

fs::path store_file() { return *project_dir(kTestProject) / "corvanite.db"; }

std::set<std::string> schema_names(Database& db, const std::string& type) {
  std::set<std::string> names;
  auto statement = db.prepare("SELECT name FROM sqlite_master WHERE type = ?1 AND sql IS NOT NULL");
  EXPECT_TRUE(statement && statement->bind_all(type));
  EXPECT_TRUE(statement->for_each_row([&](const Statement& row) -> Result<void> {
    names.insert(*row.column_text(0));
    return {};
  }));
  return names;
}

// Writes a file as an earlier version left it: the log without the stamp columns.
void write_old_store(const std::string& extra_sql = "") {
  fs::create_directories(store_file().parent_path());
  auto db = Database::open(store_file());
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(R"sql(
    CREATE TABLE events (id TEXT PRIMARY KEY, task_id TEXT NOT NULL, seq INTEGER NOT NULL, type TEXT NOT NULL,
                         actor TEXT NOT NULL, timestamp INTEGER NOT NULL, payload TEXT NOT NULL);
    INSERT INTO events VALUES ('e1', 't1', 1, 'task_created', '{"kind":"user"}', 5000,
                               '{"type":"task_created","number":1,"title":"Old","parentId":null}');
    INSERT INTO events VALUES ('e2', 't1', 2, 'title_changed', '{"kind":"user"}', 6000,
                               '{"type":"title_changed","title":"Older"}');
  )sql" + extra_sql));
}

TEST(ProjectStoreOpen, ANewFileHasTheSchemaTheVersionAndAReplicaId) {
  testing::TestEnvironment env;
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store) << store.error().message();
  EXPECT_TRUE(fs::exists(store_file()));
  Database& db = store->database();
  EXPECT_EQ(schema_names(db, "table"),
            (std::set<std::string>{"events", "counters", "meta", "pending_numbers", "task_state", "labels",
                                   "task_summaries", "task_logs", "task_text_index", "task_text_index_config",
                                   "task_text_index_data", "task_text_index_idx"}));
  EXPECT_EQ(schema_names(db, "trigger"),
            (std::set<std::string>{"task_summary_on_insert", "task_summary_on_update", "task_summary_on_delete"}));
  EXPECT_EQ(index_names(db), testing::kCurrentIndexes);
  EXPECT_EQ(get_meta(db, "schema_version").value(), "4");
  const std::string replica = get_meta(db, "replica_id").value().value_or("");
  EXPECT_EQ(replica.size(), 36u);
  EXPECT_EQ(store->replica_id(), replica);
  EXPECT_EQ(get_meta(db, "nothing").value(), std::nullopt);

  // A second open keeps the replica id and migrates nothing.
  ASSERT_TRUE(db.exec("UPDATE meta SET value = '7' WHERE key = 'schema_version'"));
  auto again = open_project_store(kTestProject);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->replica_id(), replica);
  EXPECT_EQ(get_meta(again->database(), "schema_version").value(), "7");
}

TEST(ProjectStoreOpen, AnIdThatIsNotOnePathComponentIsRefused) {
  testing::TestEnvironment env;
  for (const char* id : {"", "..", "a/b"}) EXPECT_FALSE(open_project_store(id)) << id;
  EXPECT_FALSE(fs::exists(env.data_dir() / "projects" / "a"));
}

TEST(ProjectStoreOpen, SchemaVersionText) {
  struct Case {
    const char* stored;
    std::optional<std::int64_t> version;
  };
  const Case cases[] = {{"2", 2},           {"+2", 2},           {"3", 3},          {"0002", 2},
                        {"-5", -5},         {" 2", std::nullopt}, {"2 ", std::nullopt}, {"two", std::nullopt},
                        {"", std::nullopt}, {"+", std::nullopt},  {"99999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(schema_version_number(c.stored), c.version) << '"' << c.stored << '"';
}

TEST(ProjectStoreOpen, AnOldFileGainsTheStampsAndKeepsEveryEvent) {
  testing::TestEnvironment env;
  write_old_store(R"sql(
    ALTER TABLE events ADD COLUMN hlc_wall INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE events ADD COLUMN hlc_counter INTEGER NOT NULL DEFAULT 0;
    ALTER TABLE events ADD COLUMN replica_id TEXT NOT NULL DEFAULT '';
    INSERT INTO events VALUES ('e3', 't2', 1, 'title_changed', '{"kind":"user"}', 7000,
                               '{"type":"title_changed","title":"Imported"}', 0, 0, 'other');
  )sql");
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store) << store.error().message();
  auto events = load_task_events(*store, "t1");
  ASSERT_TRUE(events) << events.error().message();
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].hlc, (Hlc{5000, 1}));
  EXPECT_EQ((*events)[1].hlc, (Hlc{6000, 2}));
  EXPECT_EQ((*events)[1].replica_id, store->replica_id());
  // The imported event had its replica id set, so it kept its stamp.
  auto imported = load_task_events(*store, "t2");
  ASSERT_TRUE(imported);
  ASSERT_EQ(imported->size(), 1u);
  EXPECT_EQ((*imported)[0].hlc, (Hlc{0, 0}));
  EXPECT_EQ((*imported)[0].replica_id, "other");
  EXPECT_EQ(get_meta(store->database(), "schema_version").value(), "4");

  ASSERT_TRUE(rebuild_task_state(*store));
  EXPECT_EQ(load_task(*store, "t1")->title, "Older");
  EXPECT_FALSE(load_task(*store, "t2")) << "its first event is not the creation";
}

TEST(ProjectStoreOpen, AFileWithoutTheStampColumnsIsUpgraded) {
  testing::TestEnvironment env;
  write_old_store();
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store) << store.error().message();
  auto events = load_task_events(*store, "t1");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].hlc, (Hlc{5000, 1}));
  EXPECT_EQ(schema_names(store->database(), "index").count("idx_events_stamp"), 1u);
}

TEST(ProjectStoreOpen, AnOutdatedVersionMigratesAgainWithoutTouchingStampedRows) {
  testing::TestEnvironment env;
  std::string replica;
  {
    auto store = open_project_store(kTestProject);
    ASSERT_TRUE(store);
    replica = store->replica_id();
    ASSERT_TRUE(store->database().exec(R"sql(
      INSERT INTO events VALUES ('e1', 't1', 1, 'task_created', '{"kind":"user"}', 5000,
                                 '{"type":"task_created","number":1,"title":"A","parentId":null}', 0, 0, 'remote');
      INSERT INTO events VALUES ('e2', 't1', 2, 'title_changed', '{"kind":"user"}', 6000,
                                 '{"type":"title_changed","title":"B"}', 0, 0, '');
      UPDATE meta SET value = ' 2' WHERE key = 'schema_version';
    )sql"));
  }
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store);
  auto events = load_task_events(*store, "t1");
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ((*events)[0].hlc, (Hlc{0, 0}));
  EXPECT_EQ((*events)[0].replica_id, "remote");
  EXPECT_EQ((*events)[1].hlc, (Hlc{6000, 2}));
  EXPECT_EQ((*events)[1].replica_id, replica);
  EXPECT_EQ(get_meta(store->database(), "schema_version").value(), "4");
}

std::vector<std::string> event_ids(ProjectStore& store, const std::string& task_id) {
  std::vector<std::string> ids;
  auto events = load_task_events(store, task_id);
  EXPECT_TRUE(events) << events.error().message();
  for (const Event& event : events.value_or(std::vector<Event>{})) ids.push_back(event.id);
  return ids;
}

// A file as version 2 left it: its indexes, and events of one task whose stamps tie
// on wall and counter, so that only the replica and then the id order them.
TEST(ProjectStoreOpen, AVersion2FileTradesItsIndexesAndReadsTheSame) {
  testing::TestEnvironment env;
  open_as_previous_release(store_file(), R"sql(
    INSERT INTO meta VALUES ('replica_id', 'mine');
    INSERT INTO events VALUES
      ('e1', 't1', 1, 'task_created', '{"kind":"user"}', 5000,
       '{"type":"task_created","number":1,"title":"A","parentId":null}', 5000, 0, 'mine'),
      ('e4', 't1', 2, 'title_changed', '{"kind":"user"}', 6000, '{"type":"title_changed","title":"D"}', 6000, 1, 'b'),
      ('e3', 't1', 2, 'title_changed', '{"kind":"user"}', 6000, '{"type":"title_changed","title":"C"}', 6000, 1, 'a'),
      ('e2', 't1', 3, 'title_changed', '{"kind":"user"}', 6000, '{"type":"title_changed","title":"B"}', 6000, 1, 'a');
  )sql");
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store) << store.error().message();
  Database& db = store->database();
  EXPECT_EQ(get_meta(db, "schema_version").value(), "4");
  EXPECT_EQ(index_names(db), testing::kCurrentIndexes);
  EXPECT_EQ(event_ids(*store, "t1"), (std::vector<std::string>{"e1", "e2", "e3", "e4"}));
  ASSERT_TRUE(rebuild_task_state(*store));
  EXPECT_EQ(load_task(*store, "t1")->title, "D");
  // The next event continues the task's numbering and sorts last.
  auto appended = append_event(*store, "t1", Actor::user(), TitleChanged{"E"}, 7000);
  ASSERT_TRUE(appended) << appended.error().message();
  EXPECT_EQ(appended->seq, 4);
  EXPECT_EQ(load_task(*store, "t1")->title, "E");
}

// Upgraded, opened by the previous release again (which puts its indexes back and
// leaves the version, or has it at 2), and opened here once more: the indexes are
// this version's again and nothing of the log changed.
TEST(ProjectStoreOpen, AFileOpenedByThePreviousReleaseInBetweenKeepsOnlyTheCurrentIndexes) {
  for (const char* version_left : {"3", "2"}) {
    SCOPED_TRACE(version_left);
    testing::TestEnvironment env;
    open_as_previous_release(store_file());
    std::string task;
    {
      auto store = open_project_store(kTestProject);
      ASSERT_TRUE(store) << store.error().message();
      task = insert_task(*store, Actor::user(), "Round trip", std::nullopt, 1000, false).value();
      ASSERT_TRUE(append_event(*store, task, Actor::user(), TitleChanged{"Upgraded"}, 2000));
    }
    open_as_previous_release(store_file(), "UPDATE meta SET value = '" + std::string(version_left) +
                             "' WHERE key = 'schema_version';");
    {
      auto db = Database::open(store_file());
      ASSERT_TRUE(db);
      EXPECT_TRUE(std::ranges::includes(index_names(*db), testing::kPreviousReleaseIndexes));
    }
    auto store = open_project_store(kTestProject);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(index_names(store->database()), testing::kCurrentIndexes);
    EXPECT_EQ(get_meta(store->database(), "schema_version").value(), "4");
    EXPECT_EQ(event_ids(*store, task).size(), 2u);
    EXPECT_EQ(load_task(*store, task)->title, "Upgraded");
  }
}

TEST(ProjectStoreOpen, ARebuildInterruptedByAnEarlierVersionIsRecovered) {
  // Stopped after the copy was made (events still whole), and between the drop and
  // the rename (only the copy left).
  for (const char* leftover : {"", "DROP TABLE events;"}) {
    testing::TestEnvironment env;
    write_old_store(std::string(R"sql(
      CREATE TABLE events_new (id TEXT PRIMARY KEY, task_id TEXT NOT NULL, seq INTEGER NOT NULL, type TEXT NOT NULL,
                               actor TEXT NOT NULL, timestamp INTEGER NOT NULL, payload TEXT NOT NULL,
                               hlc_wall INTEGER NOT NULL DEFAULT 0, hlc_counter INTEGER NOT NULL DEFAULT 0,
                               replica_id TEXT NOT NULL DEFAULT '');
      INSERT INTO events_new (id, task_id, seq, type, actor, timestamp, payload)
        SELECT id, task_id, seq, type, actor, timestamp, payload FROM events;
    )sql") + leftover);
    auto store = open_project_store(kTestProject);
    ASSERT_TRUE(store) << leftover << store.error().message();
    EXPECT_EQ(schema_names(store->database(), "table").count("events_new"), 0u);
    auto events = load_task_events(*store, "t1");
    ASSERT_TRUE(events);
    EXPECT_EQ(events->size(), 2u) << leftover;
  }
}

TEST(ProjectStoreOpen, ConnectionsOpeningANewFileTogetherAgreeOnTheReplicaId) {
  testing::TestEnvironment env;
  std::vector<std::string> replicas(4);
  std::vector<std::thread> threads;
  for (std::string& replica : replicas) {
    threads.emplace_back([&replica] {
      auto store = open_project_store(kTestProject);
      replica = store ? store->replica_id() : store.error().message();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& replica : replicas) EXPECT_EQ(replica, replicas[0]);
  EXPECT_EQ(replicas[0].size(), 36u) << replicas[0];
}

}  // namespace
}  // namespace corvanite
