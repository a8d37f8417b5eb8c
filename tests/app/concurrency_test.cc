// Where commands run: synchronous ones on the dispatching (main) thread, one at a time;
// asynchronous ones on the worker pool, at least four at once, never holding back a
// synchronous command, and a worker that waits for other work keeps none from the
// rest; the commands that run child programs on the workers too, in turn per task.
// Every call is answered exactly once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/worker_pool.h"
#include "util/blocking_wait.h"
#include "app_test_support.h"
#include "store/project_store.h"
#include "store/sqlite.h"
#include "support/held_data_dir.h"
#include "support/main_loop.h"
#include "support/previous_release_store.h"
#include "support/recording_host.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// A gate that handlers wait at until the test opens it (or ten seconds pass).
class Gate {
 public:
  void open() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    return opened_.wait_for(hold, 10s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

using testing::MainLoop;

const json kTaskArgs = {{"projectId", "p"}, {"taskId", "t"}};

struct Call {
  std::string command;
  json args;
};

// Four threads each hand `calls_each` calls to a main loop of our own (its id is put in
// `main_id` first), as the hosts do; there `make_call(number)` says what the call with
// that number ("sender-index") is. Answers that are ok and echo their number are counted.
// Returns how often each number was answered, once every call was (or ten seconds
// passed) and the app, joining its workers, has gone.
std::map<std::string, int> answers_from_four_senders(CommandTable table, int calls_each, std::thread::id& main_id,
                                                     const std::function<Call(const std::string&, int)>& make_call) {
  constexpr int kSenders = 4;
  std::mutex answers_mutex;
  std::map<std::string, int> answers;  // guarded by answers_mutex
  std::atomic<int> pending{kSenders * calls_each};
  {
    CorvaniteApp app(testing::hold_data_dir(), std::move(table));
    MainLoop main;
    main_id = main.id();
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        for (int i = 0; i < calls_each; ++i) {
          main.post([&, number = std::to_string(s) + "-" + std::to_string(i), i] {
            Call call = make_call(number, i);
            app.dispatch(call.command, std::move(call.args), [&, number](bool ok, std::string text) {
              std::lock_guard<std::mutex> hold(answers_mutex);
              if (ok && json::parse(text) == number) ++answers[number];
              --pending;
            });
          });
        }
      });
    }
    for (auto& sender : senders) sender.join();
    for (int waited = 0; pending > 0 && waited < 1000; ++waited) std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(pending, 0) << "calls left unanswered";
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(kSenders * calls_each));
  for (const auto& [number, times] : answers) EXPECT_EQ(times, 1) << number;
  return answers;
}

TEST(Concurrency, ASlowAsynchronousCommandDoesNotHoldBackASynchronousOne) {
  Gate gate;
  std::atomic<bool> merge_ran_on_caller{true};
  const auto caller = std::this_thread::get_id();
  CommandTable table;
  table.bind("merge_task", [&](AppHandle, AppState&, std::string, std::string) {
    merge_ran_on_caller = std::this_thread::get_id() == caller;
    return gate.wait() ? std::string("merged") : std::string("gate never opened");
  });
  table.bind("get_task", [](AppState&, std::string, std::string) { return std::string("task"); });
  CorvaniteApp app(testing::hold_data_dir(), std::move(table));

  std::promise<json> merged;
  app.dispatch("merge_task", kTaskArgs, [&](bool, std::string text) { merged.set_value(json::parse(text)); });
  bool answered_before_return = false;
  app.dispatch("get_task", kTaskArgs, [&](bool ok, std::string text) {
    answered_before_return = ok && json::parse(text) == "task";
  });
  EXPECT_TRUE(answered_before_return) << "a synchronous command answers before dispatch returns";

  auto merge_answer = merged.get_future();
  EXPECT_EQ(merge_answer.wait_for(50ms), std::future_status::timeout) << "the merge is still held at the gate";
  gate.open();
  ASSERT_EQ(merge_answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(merge_answer.get(), "merged");
  EXPECT_FALSE(merge_ran_on_caller);
}

TEST(Concurrency, AnAsynchronousCommandEndingAfterTheExitHandlerIsNotAnsweredIntoAGoneHost) {
  Gate gate;
  std::atomic<bool> finished{false};
  std::atomic<int> answers{0};
  {
    CommandTable table;
    table.bind("rebase_task", [&](AppHandle, AppState&, std::string, std::string) {
      gate.wait();
      finished = true;
    });
    CorvaniteApp app(testing::hold_data_dir(), std::move(table));
    app.dispatch("rebase_task", kTaskArgs, [&](bool, json) { ++answers; });
    app.on_exit();
    gate.open();
  }  // destroying the app waits for the command to end
  EXPECT_TRUE(finished);
  EXPECT_EQ(answers, 0);
}

TEST(Concurrency, AtLeastFourAsynchronousCommandsRunAtOnce) {
  EXPECT_GE(WorkerPool::default_thread_count(), 4u);
  std::mutex mutex;
  std::condition_variable arrived_changed;
  int arrived = 0;
  CommandTable table;
  table.bind("login_cloud", [&](std::string, std::string, std::string) {
    std::unique_lock<std::mutex> hold(mutex);
    ++arrived;
    arrived_changed.notify_all();
    return arrived_changed.wait_for(hold, 10s, [&] { return arrived >= 4; });
  });
  CorvaniteApp app(testing::hold_data_dir(), std::move(table));

  std::vector<std::future<testing_support::Answer>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(std::async(std::launch::async, [&] {
      return testing_support::call(app, "login_cloud", {{"serverUrl", "u"}, {"email", "e"}, {"password", "p"}});
    }));
  }
  for (auto& answer : answers) EXPECT_EQ(answer.get().value, true) << "all four were running together";
}

TEST(Concurrency, AWorkerWaitingForAnotherTasksWorkLeavesThePoolItsStrength) {
  WorkerPool pool(1);
  Gate held, waited;
  std::promise<void> other_ran;
  // Two tasks wait (as merges wait for their repository's turn), each for the one
  // before it; the pool's one worker stays free for the rest.
  pool.post([&] {
    const BlockingWait waiting;
    held.wait();
    waited.open();
  });
  pool.post([&] {
    const BlockingWait waiting;
    waited.wait();
  });
  pool.post([&] { other_ran.set_value(); });
  EXPECT_EQ(other_ran.get_future().wait_for(10s), std::future_status::ready);
  held.open();
  pool.finish();
}

TEST(Concurrency, SynchronousCommandsRunOnTheMainThreadOneAtATimeAndEachCallIsAnsweredOnce) {
  std::atomic<int> running{0};
  std::atomic<int> most_at_once{0};
  std::atomic<bool> all_on_main{true};
  std::thread::id main_id;
  CommandTable table;
  table.bind("get_task", [&](AppState&, std::string, std::string task) {
    const int now = ++running;
    most_at_once = std::max(most_at_once.load(), now);
    if (std::this_thread::get_id() != main_id) all_on_main = false;
    std::this_thread::sleep_for(200us);
    --running;
    return task;
  });
  table.bind("rebase_task", [](AppHandle, AppState&, std::string, std::string task) { return task; });

  answers_from_four_senders(std::move(table), 25, main_id, [](const std::string& number, int i) {
    // Every other call is asynchronous, to mix the two kinds.
    return Call{i % 2 == 0 ? "get_task" : "rebase_task", {{"projectId", "p"}, {"taskId", number}}};
  });
  EXPECT_EQ(most_at_once, 1);
  EXPECT_TRUE(all_on_main);
}

TEST(Concurrency, CallsOfOneTaskRunInTurnOffTheMainThreadAndAreEachAnsweredOnce) {
  // list_commits runs in its task's queue; its project id carries the call's number here.
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> dispatched;  // task -> call numbers, in dispatch order
  std::map<std::string, std::vector<std::string>> ran;         // task -> call numbers, in the order run
  std::map<std::string, int> running;                          // task -> its calls running now
  int most_of_one_task = 0;
  std::atomic<bool> off_main{true};
  std::thread::id main_id;
  CommandTable table;
  table.bind("list_commits", [&](AppState&, std::string number, std::string task) {
    if (std::this_thread::get_id() == main_id) off_main = false;
    {
      std::lock_guard<std::mutex> hold(mutex);
      most_of_one_task = std::max(most_of_one_task, ++running[task]);
      ran[task].push_back(number);
    }
    std::this_thread::yield();
    std::lock_guard<std::mutex> hold(mutex);
    --running[task];
    return number;
  });

  answers_from_four_senders(std::move(table), 30, main_id, [&](const std::string& number, int i) {
    const std::string task = "t" + std::to_string(i % 3);
    std::lock_guard<std::mutex> hold(mutex);
    dispatched[task].push_back(number);
    return Call{"list_commits", {{"projectId", number}, {"taskId", task}}};
  });
  EXPECT_TRUE(off_main);
  EXPECT_EQ(most_of_one_task, 1);
  EXPECT_EQ(ran, dispatched) << "each task's calls ran in the order they were dispatched";
}

// A project whose store must be upgraded on its first open (a file of the previous
// release) is opened on a worker; the upgrade here waits for a write lock the test
// holds. Meanwhile another project's synchronous call is answered at once, and the
// upgrading project's own calls are answered afterwards, in the order they came.
TEST(Concurrency, AProjectsStoreUpgradeHoldsBackOnlyThatProjectsSynchronousCalls) {
  const std::string upgrading = "upgrading-project";
  testing::write_previous_release_store(*project_store_file(upgrading), 100);
  auto holder = Database::open(*project_store_file(upgrading));
  ASSERT_TRUE(holder && holder->exec("BEGIN IMMEDIATE"));

  StartupServices services;
  services.start_mcp = [](std::shared_ptr<McpServerState>, AppHandle) -> Result<void> { return {}; };
  testing::RecordingHost host;
  CorvaniteApp app(testing::hold_data_dir(), make_command_table(), services);
  app.setup(host);

  std::mutex mutex;
  std::vector<std::string> answers;  // who was answered, in order; guarded by mutex
  const auto list = [&](const std::string& project, std::string who) {
    app.dispatch("list_tasks", {{"projectId", project}}, [&, who](bool ok, std::string text) {
      std::lock_guard<std::mutex> hold(mutex);
      answers.push_back(ok ? who : who + " failed: " + text);
    });
  };
  list(upgrading, "first");
  list(upgrading, "second");
  list("small-project", "other");
  {
    std::lock_guard<std::mutex> hold(mutex);
    ASSERT_EQ(answers.size(), 1u) << "the upgrading project's calls ran on the main thread";
    EXPECT_EQ(answers[0], "other");
  }

  ASSERT_TRUE(holder->exec("ROLLBACK"));
  for (int waited = 0; waited < 1000; ++waited) {
    if (std::lock_guard<std::mutex> hold(mutex); answers.size() == 3) break;
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ(answers, (std::vector<std::string>{"other", "first", "second"}));
  app.on_exit();
}

TEST(Concurrency, AtExitQueuedCallsAreDroppedAndSessionsStartedMeanwhileAreStopped) {
  Gate gate;
  std::promise<void> start_began;
  std::atomic<bool> stop_ran{false};
  std::atomic<int> answers{0};
  auto kills = std::make_shared<std::atomic<int>>(0);
  {
    CommandTable table;
    // A start that is still waiting on its child program when the exit handler runs.
    table.bind("start_task", [&](AppHandle, AppState& state, std::string, std::string task, bool) {
      start_began.set_value();
      gate.wait();
      insert_session(state.sessions, task, std::make_unique<testing_support::CountingSession>("s", kills));
    });
    table.bind("stop_session", [&](AppState&, std::string, std::string) { stop_ran = true; });
    CorvaniteApp app(testing::hold_data_dir(), std::move(table));
    app.dispatch("start_task", {{"projectId", "p"}, {"taskId", "t"}, {"plan", false}}, [&](bool, json) { ++answers; });
    app.dispatch("stop_session", kTaskArgs, [&](bool, json) { ++answers; });
    ASSERT_EQ(start_began.get_future().wait_for(10s), std::future_status::ready);
    app.on_exit();
    EXPECT_EQ(*kills, 0) << "no session yet when the exit handler ran";
    gate.open();
  }  // destroying the app waits for the start to end
  EXPECT_EQ(*kills, 1) << "the session started after the exit handler is stopped too";
  EXPECT_FALSE(stop_ran) << "the call waiting behind the start never began";
  EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace corvanite
