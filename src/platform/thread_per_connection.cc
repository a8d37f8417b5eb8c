#include "platform/thread_per_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace corvanite {

namespace {

// A connection that is cut off notices at once (its socket is shut down under its
// waits); this only bounds the wait should too many of their threads be slow to end.
constexpr std::chrono::seconds kCutOffWait{2};

void shut_down(int socket) { ::shutdown(socket, SHUT_RDWR); }

}  // namespace

void ThreadPerConnection::Slot::request_began() {
  std::lock_guard lock(owner_.mutex_);
  entry_->request_under_way = true;
}

void ThreadPerConnection::Slot::request_ended() {
  std::lock_guard lock(owner_.mutex_);
  entry_->request_under_way = false;
  entry_->waiting_since = std::chrono::steady_clock::now();
}

bool ThreadPerConnection::start(int socket, std::function<void(Slot&)> serve) {
  std::list<Entry>::iterator entry;
  {
    std::unique_lock lock(mutex_);
    // A connection that is cut off gives its slot up at once; its thread only has
    // to notice and end, which the new one need not wait for while few are ending.
    const bool room = connections_.size() - leaving_ < max_connections_ || cut_off_oldest_waiting();
    const std::size_t most_threads = max_connections_ + max_connections_ / 4 + 1;
    if (!room || !changed_.wait_for(lock, kCutOffWait, [&] { return connections_.size() < most_threads; })) {
      lock.unlock();
      ::close(socket);
      return false;
    }
    entry = connections_.insert(connections_.end(),
                                Entry{.socket = socket, .waiting_since = std::chrono::steady_clock::now()});
  }
  try {
    std::thread([this, entry, serve = std::move(serve)]() {
      Slot slot(*this, entry);
      serve(slot);
      finished(entry);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    finished(entry);
    return false;
  }
}

bool ThreadPerConnection::cut_off_oldest_waiting() {
  auto oldest = connections_.end();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->request_under_way || it->cut_off) continue;
    if (oldest == connections_.end() || it->waiting_since < oldest->waiting_since) oldest = it;
  }
  if (oldest == connections_.end()) return false;
  oldest->cut_off = true;
  ++leaving_;
  shut_down(oldest->socket);
  return true;
}

void ThreadPerConnection::cut_off_waiting() {
  std::lock_guard lock(mutex_);
  for (Entry& connection : connections_) {
    if (connection.request_under_way || connection.cut_off) continue;
    connection.cut_off = true;
    ++leaving_;
    shut_down(connection.socket);
  }
}

void ThreadPerConnection::finished(std::list<Entry>::iterator entry) {
  std::lock_guard lock(mutex_);
  // Closed under the lock, so that no one shuts down a descriptor number that
  // another connection has been given meanwhile.
  shut_down(entry->socket);
  ::close(entry->socket);
  if (entry->cut_off) --leaving_;
  connections_.erase(entry);
  changed_.notify_all();
}

void ThreadPerConnection::wait_idle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return connections_.empty(); });
}

}  // namespace corvanite
