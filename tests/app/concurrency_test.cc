// Where commands run: synchronous ones on the dispatching (main) thread, one at a time;
// asynchronous ones on the worker pool, at least four at once, never holding back a
// synchronous command. Every call is answered exactly once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app_test_support.h"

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

// A main thread of our own: runs posted work one item at a time, in order.
class MainLoop {
 public:
  MainLoop() : thread_([this] { run(); }) {}
  ~MainLoop() {
    post({});
    thread_.join();
  }
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      queue_.push_back(std::move(fn));
    }
    has_work_.notify_one();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void run() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        has_work_.wait(hold, [&] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      if (!fn) return;
      fn();
    }
  }
  std::mutex mutex_;
  std::condition_variable has_work_;
  std::deque<std::function<void()>> queue_;
  std::thread thread_;
};

const json kTaskArgs = {{"projectId", "p"}, {"taskId", "t"}};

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
  CorvaniteApp app(std::move(table));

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
    CorvaniteApp app(std::move(table));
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
  CorvaniteApp app(std::move(table));

  std::vector<std::future<testing_support::Answer>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(std::async(std::launch::async, [&] {
      return testing_support::call(app, "login_cloud", {{"serverUrl", "u"}, {"email", "e"}, {"password", "p"}});
    }));
  }
  for (auto& answer : answers) EXPECT_EQ(answer.get().value, true) << "all four were running together";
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

  constexpr int kSenders = 4;
  constexpr int kCallsEach = 25;
  std::mutex answers_mutex;
  std::map<std::string, int> answers;  // call id -> times answered
  std::atomic<int> pending{kSenders * kCallsEach};
  {
    CorvaniteApp app(std::move(table));
    MainLoop main;
    main_id = main.id();
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        for (int i = 0; i < kCallsEach; ++i) {
          const std::string id = std::to_string(s) + "-" + std::to_string(i);
          // Every other call is asynchronous, to mix the two kinds.
          const std::string command = i % 2 == 0 ? "get_task" : "rebase_task";
          main.post([&app, &answers_mutex, &answers, &pending, id, command] {
            app.dispatch(command, {{"projectId", "p"}, {"taskId", id}}, [&, id](bool ok, std::string text) {
              std::lock_guard<std::mutex> hold(answers_mutex);
              if (ok && json::parse(text) == id) ++answers[id];
              --pending;
            });
          });
        }
      });
    }
    for (auto& sender : senders) sender.join();
    for (int waited = 0; pending > 0 && waited < 1000; ++waited) std::this_thread::sleep_for(10ms);
  }  // the main loop and the app (joining its workers) end here

  EXPECT_EQ(most_at_once, 1);
  EXPECT_TRUE(all_on_main);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(kSenders * kCallsEach));
  for (const auto& [id, times] : answers) EXPECT_EQ(times, 1) << id;
}

}  // namespace
}  // namespace corvanite
