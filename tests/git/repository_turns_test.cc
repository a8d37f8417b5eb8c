// Turns of one repository go one at a time, in the order they were asked, whichever
// path names the repository (a link to it, its git folder); another repository is not
// held up; and a thread that has to wait tells its pool's handler.
#include "git/repository_turns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/temp_folder.h"
#include "util/blocking_wait.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// Counts the waits of the threads it is set for.
class CountingHandler : public BlockingWaitHandler {
 public:
  void wait_begins() override { ++begun; }
  void wait_ends() override { ++ended; }
  std::atomic<int> begun = 0;
  std::atomic<int> ended = 0;
};

TEST(RepositoryTurns, OneRepositoryGoesInTheOrderAskedWhateverPathNamesIt) {
  testing::TempFolder folder;
  const fs::path app = folder.make_folder("app");
  fs::create_directory(app / ".git");
  fs::create_directory_symlink(app, folder.path() / "link");
  const fs::path other = folder.make_folder("other");
  EXPECT_EQ(repository_turn_key(folder.path() / "link"), repository_turn_key(app));
  EXPECT_EQ(repository_turn_key(app / ".git"), repository_turn_key(app / ""));

  CountingHandler handler;
  std::mutex mutex;
  std::vector<int> order;  // guarded by mutex
  auto held = std::make_unique<RepositoryTurn>(app);
  std::vector<std::thread> waiters;
  const std::vector<fs::path> names = {folder.path() / "link", app / ".git", app};
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&, i] {
      set_thread_blocking_wait_handler(&handler);
      const RepositoryTurn turn(names[i]);
      std::lock_guard hold(mutex);
      order.push_back(i);
    });
    // The next one asks only once this one waits in line.
    const bool waiting = testing::eventually([&] { return handler.begun == i + 1; }, std::chrono::seconds(10));
    EXPECT_TRUE(waiting) << "waiter " << i;
    if (!waiting) break;
  }
  { const RepositoryTurn unrelated(other); }  // taken at once

  held.reset();
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(handler.ended, 3);
  { const RepositoryTurn again(app); }  // the line is free again
}

}  // namespace
}  // namespace corvanite
