// Two connections appending to one store at the same moment, from two threads; and a
// write that waits while another connection writes back to back, as a sync import
// does, going in at that writer's next commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "store/event_append.h"
#include "store/task_numbers.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

class StoreConcurrencyTest : public testing::ProjectStoreTest {};

TEST_F(StoreConcurrencyTest, TwoConnectionsAppendWithoutFailureOrRepeats) {
  constexpr int kEventsEach = 2000;
  constexpr int kCreateEvery = 10;  // every tenth event creates a task (and takes a number)
  const std::vector<std::string> shared = {create_task("shared one"), create_task("shared two")};

  std::atomic<int> failures{0};
  std::string first_failure;  // written once, by whichever thread fails first
  std::atomic<bool> failure_recorded{false};
  std::atomic<int> ready{0};
  auto writer = [&](int thread) {
    auto opened = open_project_store(testing::kTestProject);
    if (!opened) {
      ++failures;
      return;
    }
    ProjectStore& store = *opened;
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    for (int i = 0; i < kEventsEach; ++i) {
      Result<void> done;
      if (i % kCreateEvery == 0) {
        auto created = insert_task(store, Actor::user(), "t" + std::to_string(thread), std::nullopt, 1000 + i, i % 20 == 0);
        if (!created) done = std::unexpected(created.error());
      } else {
        auto appended = append_event(store, shared[i % 2], Actor::agent(std::to_string(thread)),
                                     TitleChanged{std::to_string(i)}, 1000 + i);
        if (!appended) done = std::unexpected(appended.error());
      }
      if (!done) {
        if (!failure_recorded.exchange(true)) first_failure = done.error().message();
        ++failures;
      }
    }
  };
  std::thread one(writer, 1);
  std::thread two(writer, 2);
  one.join();
  two.join();

  EXPECT_EQ(failures.load(), 0) << first_failure;
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), 2 + 2 * kEventsEach);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM (SELECT 1 FROM events GROUP BY task_id, seq HAVING COUNT(*) > 1)"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM (SELECT 1 FROM task_state GROUP BY number HAVING COUNT(*) > 1)"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state"), 2 + 2 * kEventsEach / kCreateEvery);
  // Sequence numbers of each shared task run 1..n without gaps.
  for (const std::string& task : shared) {
    EXPECT_EQ(query_int("SELECT MAX(seq) - COUNT(*) FROM events WHERE task_id = '" + task + "'"), 0);
  }
}

TEST_F(StoreConcurrencyTest, AWaitingWriteGoesInBeforeTheNextTransactionOfAWriterThatBeginsAgainAtOnce) {
  ASSERT_TRUE(db().exec("CREATE TABLE writes (writer TEXT)"));
  std::atomic<bool> stop{false};
  std::atomic<int> begun{0};
  std::atomic<bool> saw_waiting{false};
  std::string failure;
  // Each of its transactions holds the store a while, and the next begins at once.
  std::thread importer([&] {
    ProjectStore store = open_again();
    while (!stop) {
      auto transaction = Transaction::begin(store.database());
      if (!transaction) {
        failure = transaction.error().message();
        return;
      }
      ++begun;
      (void)store.database().execute("INSERT INTO writes VALUES ('import')");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (transaction->others_waiting()) saw_waiting = true;
      if (auto committed = transaction->commit(); !committed) failure = committed.error().message();
    }
  });
  while (begun < 3) std::this_thread::yield();

  ProjectStore edits = open_again();
  int most_waited_for = 0;
  for (int edit = 0; edit < 20; ++edit) {
    const int begun_before = begun;
    auto transaction = Transaction::begin(edits.database());
    ASSERT_TRUE(transaction) << transaction.error().message();
    // Only the transaction under way when it asked went before it.
    most_waited_for = std::max(most_waited_for, begun - begun_before);
    ASSERT_TRUE(edits.database().execute("INSERT INTO writes VALUES ('edit')"));
    ASSERT_TRUE(transaction->commit());
  }
  stop = true;
  importer.join();
  EXPECT_EQ(failure, "");
  EXPECT_LE(most_waited_for, 1);
  EXPECT_TRUE(saw_waiting);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM writes WHERE writer = 'edit'"), 20);
}

}  // namespace
}  // namespace corvanite
