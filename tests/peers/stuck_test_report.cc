// A test of the real agent that runs far past what its own waits allow is stuck: a
// watch then writes every thread's stack and the process tree to the test's output
// and ends the run, so that the log says where it stood instead of only that the
// whole binary ran out of time.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Well past the longest wait of any one test (a few two-minute waits in a row).
constexpr auto kStuckAfter = 420s;

// What the watch looks at. Never freed: the watching thread may still wait on it while
// the process exits.
struct RunningTest {
  std::mutex mutex;
  std::condition_variable changed;
  std::string name;  // the running test, empty between tests; guarded by mutex
  std::chrono::steady_clock::time_point deadline;
};

// The test's own thread comes first, whole, since a log may keep only the start and
// the end of a long report.
void report(const std::string& name) {
  std::fprintf(stderr, "\n%s is stuck; its threads and the processes under the test:\n", name.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  const std::string pid = std::to_string(::getpid());
  const std::string command = "gdb -p " + pid + " -batch -ex 'bt' -ex 'thread apply all bt' 1>&2 2>/dev/null; ps -ef --forest 1>&2";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "(the report could not be made in full)\n");
  std::fflush(stderr);
}

void watch(RunningTest& running) {
  std::unique_lock<std::mutex> hold(running.mutex);
  for (;;) {
    if (running.name.empty()) {
      running.changed.wait(hold);
      continue;
    }
    const auto deadline = running.deadline;
    if (running.changed.wait_until(hold, deadline) == std::cv_status::no_timeout) continue;
    if (running.name.empty() || running.deadline != deadline) continue;
    report(running.name);
    std::_Exit(3);
  }
}

class StuckTestWatch : public ::testing::EmptyTestEventListener {
 public:
  StuckTestWatch() { std::thread([running = running_] { watch(*running); }).detach(); }

  void OnTestStart(const ::testing::TestInfo& test) override {
    std::lock_guard<std::mutex> hold(running_->mutex);
    running_->name = std::string(test.test_suite_name()) + "." + test.name();
    running_->deadline = std::chrono::steady_clock::now() + kStuckAfter;
    running_->changed.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> hold(running_->mutex);
    running_->name.clear();
    running_->changed.notify_all();
  }

 private:
  RunningTest* running_ = new RunningTest;
};

class WatchForStuckTests : public ::testing::Environment {
 public:
  void SetUp() override { ::testing::UnitTest::GetInstance()->listeners().Append(new StuckTestWatch); }
};

const auto* const kWatch = ::testing::AddGlobalTestEnvironment(new WatchForStuckTests);

}  // namespace
