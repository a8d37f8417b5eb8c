// A main thread of a test's own, as a host's event loop is: it runs posted work one
// item at a time, in order, until it goes (work still queued then is run first).
// post() is safe from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace corvanite::testing {

class MainLoop {
 public:
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  void post(std::function<void()> fn);
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable has_work_;
  std::deque<std::function<void()>> queue_;  // guarded by mutex_; an empty function ends the loop
  std::thread thread_;
};

}  // namespace corvanite::testing
