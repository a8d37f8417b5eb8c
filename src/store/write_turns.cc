#include "store/write_turns.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace corvanite {

class WriteTurnQueue {
 public:
  bool take(std::chrono::milliseconds wait) {
    std::unique_lock hold(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    if (!held_ && waiting_.empty()) {
      held_ = true;
      return true;
    }
    waiting_.push_back(ticket);
    const bool granted =
        changed_.wait_for(hold, wait, [&] { return !held_ && waiting_.front() == ticket; });
    if (granted) {
      waiting_.pop_front();
      held_ = true;
      return true;
    }
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    hold.unlock();
    changed_.notify_all();  // the one behind may be first now
    return false;
  }

  void give_back() {
    {
      const std::lock_guard hold(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }

  bool others_waiting() const {
    const std::lock_guard hold(mutex_);
    return !waiting_.empty();
  }

 private:
  mutable std::mutex mutex_;  // guards the three below
  std::condition_variable changed_;
  bool held_ = false;
  std::deque<std::uint64_t> waiting_;  // in the order they asked
  std::uint64_t next_ticket_ = 0;
};

std::shared_ptr<WriteTurnQueue> write_turn_queue(const std::string& path) {
  if (path.empty()) return nullptr;
  // One queue per file for the process's life: the program opens a few files (the
  // registry, one store per project), and a queue is a few words.
  static std::mutex mutex;  // guards queues
  static std::unordered_map<std::string, std::shared_ptr<WriteTurnQueue>> queues;
  const std::lock_guard hold(mutex);
  std::shared_ptr<WriteTurnQueue>& queue = queues[path];
  if (!queue) queue = std::make_shared<WriteTurnQueue>();
  return queue;
}

WriteTurn WriteTurn::take(std::shared_ptr<WriteTurnQueue> queue, std::chrono::milliseconds wait) {
  if (!queue || !queue->take(wait)) return WriteTurn();
  return WriteTurn(std::move(queue));
}

WriteTurn::WriteTurn(WriteTurn&& other) noexcept : queue_(std::move(other.queue_)) {}

WriteTurn& WriteTurn::operator=(WriteTurn&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

bool WriteTurn::others_waiting() const { return queue_ && queue_->others_waiting(); }

void WriteTurn::release() {
  if (queue_) std::exchange(queue_, nullptr)->give_back();
}

}  // namespace corvanite
