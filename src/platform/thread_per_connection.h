// The HTTP server's connection handling: one thread per connection, since open
// event streams and calls waiting for the main thread would hold a small pool.
// shutdown() waits for every connection thread to end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include <httplib.h>

namespace corvanite {

class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

 private:
  void finished();

  std::mutex mutex_;
  std::condition_variable idle_;  // signalled when running_ drops to zero
  std::size_t running_ = 0;       // guarded by mutex_
};

}  // namespace corvanite
