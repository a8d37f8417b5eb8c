// A main thread of a test's own, as a host's event loop is: it runs posted work one
// item at a time, in order, until it goes (work still queued then is run first).
// post() is safe from any thread.
#pragma once

#include <functional>
#include <thread>

#include "platform/main_queue.h"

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
  MainQueue queue_;
  std::thread thread_;  // runs queue_ until the loop goes
};

}  // namespace corvanite::testing
