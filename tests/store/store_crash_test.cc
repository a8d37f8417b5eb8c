// A writer killed with SIGKILL at random moments loses nothing it reported: the test
// binary runs itself again as the writer (the CrashChild test, which does its work
// only when started that way) and reads the id of every committed event from a pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "store/event_append.h"
#include "store/task_numbers.h"
#include "store/task_projection.h"
#include "store/task_reads.h"
#include "store/task_text_index_catch_up.h"
#include "support/previous_release_store.h"
#include "support/project_store_fixture.h"

extern char** environ;

namespace corvanite {
namespace {

// The descriptor the writer reports on; set only in the writer's environment.
constexpr const char* kReportFdVariable = "CORVANITE_STORE_CRASH_REPORT_FD";

void report(int fd, const std::string& line) {
  const std::string text = line + "\n";  // below PIPE_BUF: written whole or not at all
  (void)!::write(fd, text.data(), text.size());
}

// The writer: creates tasks and appends to them until it is killed, reporting each
// "task <id>" and "event <id>" once the transaction that stored it has committed.
TEST(CrashChild, AppendsUntilKilled) {
  const char* fd_text = std::getenv(kReportFdVariable);
  if (fd_text == nullptr) GTEST_SKIP() << "runs only as the writer of the crash test";
  const int fd = std::atoi(fd_text);
  auto store = open_project_store(testing::kTestProject);
  if (!store) {
    report(fd, "error " + store.error().message());
    std::_Exit(1);
  }
  std::vector<std::string> tasks;
  for (const Task& task : list_root_tasks(*store).value_or(std::vector<Task>{})) tasks.push_back(task.id);
  std::mt19937 random(std::random_device{}());
  for (int i = 0; i < 100000; ++i) {
    if (tasks.empty() || random() % 5 == 0) {
      auto id = insert_task(*store, Actor::user(), "task " + std::to_string(i), std::nullopt, 1000 + i, i % 2 == 0);
      if (!id) std::_Exit(2);
      report(fd, "task " + *id);
      tasks.push_back(*id);
      continue;
    }
    const std::string& task = tasks[random() % tasks.size()];
    EventPayload payload = TitleChanged{"title " + std::to_string(i)};
    if (i % 3 == 0) payload = CommentAdded{"c" + std::to_string(i), std::string(300, 'x'), std::nullopt};
    if (i % 7 == 0) payload = LabelAdded{"label " + std::to_string(i % 4)};
    auto event = append_event(*store, task, Actor::agent("writer"), payload, 1000 + i);
    if (!event) std::_Exit(3);
    report(fd, "event " + event->id);
  }
  std::_Exit(0);
}

// The upgrading open: reports that it starts and opens the store the test left, a
// large file of the previous release, which it upgrades; the test kills it meanwhile.
TEST(CrashChild, UpgradesTheStore) {
  const char* fd_text = std::getenv(kReportFdVariable);
  if (fd_text == nullptr) GTEST_SKIP() << "runs only as the child of the crash test";
  const int fd = std::atoi(fd_text);
  report(fd, "opening");
  auto store = open_project_store(testing::kTestProject);
  report(fd, store ? "opened" : "error " + store.error().message());
  std::_Exit(0);
}

struct Reported {
  std::set<std::string> tasks;
  std::set<std::string> events;
  std::vector<std::string> notes;  // the other lines, in order
  std::string errors;
  int status = 0;  // the child's wait status
};

// Starts the child test `name`, lets it report `before_kill` lines and then run on
// for `delay`, kills it, and collects every line it reported.
Reported run_child_and_kill(const char* name, int before_kill, std::chrono::microseconds delay) {
  int pipe_fds[2];
  Reported reported;
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    reported.errors = "pipe failed";
    return reported;
  }
  const std::string filter = std::string("--gtest_filter=CrashChild.") + name;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 3);  // dup2 clears close-on-exec on the copy
    ::setenv(kReportFdVariable, "3", 1);
    const char* argv[] = {"test_store", filter.c_str(), nullptr};
    ::execve("/proc/self/exe", const_cast<char**>(argv), environ);
    std::_Exit(127);
  }
  ::close(pipe_fds[1]);
  std::string buffer;
  int lines = 0;
  auto take_lines = [&] {
    std::size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      ++lines;
      if (line.rfind("task ", 0) == 0) reported.tasks.insert(line.substr(5));
      else if (line.rfind("event ", 0) == 0) reported.events.insert(line.substr(6));
      else if (line.rfind("error ", 0) == 0) reported.errors += line + "\n";
      else reported.notes.push_back(line);
    }
  };
  char chunk[4096];
  while (lines < before_kill) {
    const ssize_t got = ::read(pipe_fds[0], chunk, sizeof chunk);
    if (got <= 0) break;  // the child ended by itself: its status tells why
    buffer.append(chunk, static_cast<std::size_t>(got));
    take_lines();
  }
  std::this_thread::sleep_for(delay);
  ::kill(pid, SIGKILL);
  for (;;) {
    const ssize_t got = ::read(pipe_fds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  take_lines();
  ::close(pipe_fds[0]);
  ::waitpid(pid, &reported.status, 0);
  return reported;
}

// The writer, killed after it reported a few lines, at a random moment that is often
// in the middle of its next transaction.
Reported run_writer_and_kill(std::mt19937& random) {
  Reported reported = run_child_and_kill("AppendsUntilKilled", 1 + static_cast<int>(random() % 40),
                                         std::chrono::microseconds(random() % 3000));
  if (!WIFSIGNALED(reported.status) || WTERMSIG(reported.status) != SIGKILL) {
    reported.errors += "the writer ended with status " + std::to_string(reported.status) + "\n";
  }
  return reported;
}

// Every projection row, by task id.
std::map<std::string, std::string> projection(Database& db) {
  std::map<std::string, std::string> rows;
  auto statement = db.prepare("SELECT id, data FROM task_state");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->for_each_row([&](const Statement& row) -> Result<void> {
    rows[*row.column_text(0)] = *row.column_text(1);
    return {};
  }));
  return rows;
}

class StoreCrashTest : public testing::ProjectStoreTest {};

TEST_F(StoreCrashTest, EveryReportedEventSurvivesAKill) {
  store_.reset();  // the writer runs alone; this test opens the store after each kill
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  Reported all;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Reported reported = run_writer_and_kill(random);
    ASSERT_EQ(reported.errors, "");
    ASSERT_FALSE(reported.events.empty() && reported.tasks.empty());
    all.tasks.merge(reported.tasks);
    all.events.merge(reported.events);

    auto store = open_project_store(testing::kTestProject);
    ASSERT_TRUE(store) << store.error().message();
    Database& db = store->database();
    std::set<std::string> stored_events;
    auto events = db.prepare("SELECT id FROM events");
    ASSERT_TRUE(events->for_each_row([&](const Statement& row) -> Result<void> {
      stored_events.insert(*row.column_text(0));
      return {};
    }));
    for (const std::string& id : all.events) ASSERT_TRUE(stored_events.count(id)) << "lost event " << id;
    for (const std::string& id : all.tasks) ASSERT_TRUE(load_task(*store, id)) << "lost task " << id;

    // Per task: sequence numbers 1..n, none missing, none twice.
    auto sequences = db.prepare(
        "SELECT COUNT(*) FROM (SELECT task_id FROM events GROUP BY task_id "
        "HAVING MIN(seq) != 1 OR MAX(seq) != COUNT(*) OR COUNT(DISTINCT seq) != COUNT(*))");
    ASSERT_TRUE(sequences && *sequences->step());
    EXPECT_EQ(*sequences->column_int64(0), 0);
    sequences->reset();

    const auto live = projection(db);
    ASSERT_TRUE(rebuild_task_state(*store));
    EXPECT_EQ(projection(db), live);
  }
  EXPECT_GT(all.events.size(), 24u);
}

// An upgrade killed at any moment leaves the file of the previous version or of the
// current one, each whole: its own version and its own indexes, every event.
TEST(StoreUpgradeCrashTest, AKilledUpgradeLeavesTheOldOrTheNewFileWhole) {
  testing::TestEnvironment env;
  const std::filesystem::path file = *project_store_file(testing::kTestProject);
  constexpr int kEvents = 10000;
  const std::filesystem::path old_file = env.root() / "previous-release.db";
  testing::write_previous_release_store(old_file, kEvents);  // closed: the log is in the file
  // How long the upgrade takes here, so that the kills spread over it.
  std::filesystem::create_directories(file.parent_path());
  std::filesystem::copy_file(old_file, file);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(open_project_store(testing::kTestProject));
  const auto upgrade = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", upgrade " + std::to_string(upgrade.count()) + " us");
  std::mt19937 random(seed);
  int killed_upgrades = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The stores opened here ask for the search index's catch-up, whose thread may
    // still be opening the file while the folder is taken away.
    ASSERT_TRUE(wait_for_task_text_index_catch_ups(std::chrono::seconds(30)));
    std::filesystem::remove_all(file.parent_path());
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(old_file, file);
    const auto delay = std::chrono::microseconds(random() % (upgrade.count() * 5 / 4 + 1));
    const Reported reported = run_child_and_kill("UpgradesTheStore", 1, delay);
    ASSERT_EQ(reported.errors, "");
    if (reported.notes.size() < 2) ++killed_upgrades;

    {
      auto db = Database::open(file);
      ASSERT_TRUE(db);
      auto version = get_meta(*db, "schema_version");
      ASSERT_TRUE(version && *version);
      const std::set<std::string> indexes = testing::index_names(*db);
      if (**version == "2") {
        EXPECT_EQ(indexes, testing::kPreviousReleaseIndexes);
      } else {
        EXPECT_EQ(**version, std::to_string(kProjectSchemaVersion));
        EXPECT_EQ(indexes, testing::kCurrentIndexes);
      }
      auto count = db->prepare("SELECT COUNT(*) FROM events");
      ASSERT_TRUE(count && *count->step());
      EXPECT_EQ(*count->column_int64(0), kEvents);
    }
    auto store = open_project_store(testing::kTestProject);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(testing::index_names(store->database()), testing::kCurrentIndexes);
    auto events = load_task_events(*store, "t7");
    ASSERT_TRUE(events) << events.error().message();
    EXPECT_EQ(events->size(), static_cast<std::size_t>(kEvents / 100));
  }
  EXPECT_GT(killed_upgrades, 0);
}

}  // namespace
}  // namespace corvanite
