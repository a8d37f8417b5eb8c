// The HTTP servers' connection threads: one thread per connection, since open event
// streams, calls waiting for the main thread and tool approvals waiting for the user
// would hold a small pool; at most a set number at once, so that a flood of idle
// connections cannot use up the process's threads and descriptors. Safe from any
// thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace corvanite {

class ThreadPerConnection {
 public:
  explicit ThreadPerConnection(std::size_t max_connections) : max_connections_(max_connections) {}

  // Runs `serve` on a thread of its own; false, and nothing runs, when the cap is
  // reached or no thread can be had.
  bool start(std::function<void()> serve);
  // Waits until every connection thread has ended.
  void wait_idle();

 private:
  void finished();

  const std::size_t max_connections_;
  std::mutex mutex_;
  std::condition_variable idle_;  // signalled when running_ drops to zero
  std::size_t running_ = 0;       // guarded by mutex_
};

}  // namespace corvanite
