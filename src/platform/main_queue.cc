/*
 * Passes work from posting threads to the main thread through a mutex-guarded deque; take moves
 * each item out under the lock and its callers run it unlocked, so work may itself post or quit.
 */
#include "platform/main_queue.h"

#include <utility>

namespace corvanite {

MainQueue::MainQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

bool MainQueue::post(std::function<void()> fn) {
  bool was_empty;
  {
    std::lock_guard lock(mutex_);
    if (quit_) return false;
    was_empty = work_.empty();
    work_.push_back(std::move(fn));
  }
  ready_.notify_one();
  // Called after the lock is released, so wake may call back into the queue; posts onto a queue
  // that still holds work skip it.
  if (was_empty && wake_) wake_();
  return true;
}

std::function<void()> MainQueue::take(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) ready_.wait(lock, [&] { return quit_ || !work_.empty(); });
  if (quit_ || work_.empty()) return {};
  auto fn = std::move(work_.front());
  work_.pop_front();
  return fn;
}

void MainQueue::run_pending() {
  while (auto fn = take(false)) fn();
}

void MainQueue::run() {
  while (auto fn = take(true)) fn();
}

void MainQueue::quit() {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    dropped.swap(work_);
  }
  ready_.notify_all();
}

bool MainQueue::closed() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

}  // namespace corvanite
