#include "platform/thread_per_connection.h"

#include <system_error>
#include <thread>
#include <utility>

namespace corvanite {

bool ThreadPerConnection::start(std::function<void()> serve) {
  {
    std::lock_guard lock(mutex_);
    if (running_ >= max_connections_) return false;
    ++running_;
  }
  try {
    std::thread([this, serve = std::move(serve)]() {
      serve();
      finished();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    finished();
    return false;
  }
}

void ThreadPerConnection::finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) idle_.notify_all();
}

void ThreadPerConnection::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace corvanite
