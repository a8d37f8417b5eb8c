#include "support/main_loop.h"

#include <utility>

namespace corvanite::testing {

MainLoop::MainLoop() : thread_([this] { run(); }) {}

MainLoop::~MainLoop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back({});
  }
  has_work_.notify_one();
  thread_.join();
}

void MainLoop::post(std::function<void()> fn) {
  if (!fn) return;  // an empty function is the loop's own end mark
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(fn));
  }
  has_work_.notify_one();
}

void MainLoop::run() {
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

}  // namespace corvanite::testing
