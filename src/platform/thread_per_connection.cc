#include "platform/thread_per_connection.h"

#include <system_error>
#include <thread>
#include <utility>

namespace corvanite {

void ThreadPerConnection::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  try {
    std::thread([this, fn]() {
      fn();
      finished();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: serve the connection on the accepting thread rather than drop it.
    fn();
    finished();
  }
}

void ThreadPerConnection::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void ThreadPerConnection::shutdown() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace corvanite
