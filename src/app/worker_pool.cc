/*
 * Tasks are taken in posting order by threads that start with the first post, and the thread
 * target grows while workers wait. Finishing drains the queue before the joins end.
 */
#include "app/worker_pool.h"

#include <algorithm>

namespace corvanite {

// hardware_concurrency() may return 0 when the count is unknown; the floor of 4 covers that.
std::size_t WorkerPool::default_thread_count() {
  return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(std::size_t thread_count) : thread_count_(std::max<std::size_t>(1, thread_count)) {}

WorkerPool::~WorkerPool() { finish(); }

void WorkerPool::finish() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stopping_ = true;
    // Joined outside the lock, since workers need the mutex to drain the queue and leave; a second
    // call joins only threads started since.
    threads.swap(threads_);
  }
  has_work_.notify_all();
  for (auto& thread : threads) thread.join();
}

void WorkerPool::post(std::move_only_function<void()> task) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(task));
    start_threads_up_to(thread_count_);
  }
  has_work_.notify_one();
}

void WorkerPool::start_threads_up_to(std::size_t count) {
  while (threads_.size() < count) threads_.emplace_back([this] { work(); });
}

void WorkerPool::wait_begins() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++waiting_;
  // Once stopping, finish() has taken the threads to join: none is added.
  if (!stopping_) start_threads_up_to(thread_count_ + waiting_);
}

// With 4 threads and one waiter the target was 5; it drops back to 4, but no thread ends.
void WorkerPool::wait_ends() {
  std::lock_guard<std::mutex> hold(mutex_);
  --waiting_;
}

void WorkerPool::work() {
  set_thread_blocking_wait_handler(this);
  for (;;) {
    std::move_only_function<void()> task;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      has_work_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
    }
  }
}

}  // namespace corvanite
