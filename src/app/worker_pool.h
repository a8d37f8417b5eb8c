// The pool of worker threads that runs the asynchronous commands. Its threads start
// with the first task, so an application that never runs one starts none. A task that
// waits for another's work (a BlockingWait, such as a merge waiting for its
// repository's turn) does not take a worker from the others: while a worker waits so,
// the pool has one more thread, so that thread_count() of them are always free for
// other tasks. post() is safe from any thread; tasks run in no fixed order relative to
// each other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "util/blocking_wait.h"

namespace corvanite {

class WorkerPool : private BlockingWaitHandler {
 public:
  // At least four threads whatever the core count: a merge holds its worker until it
  // ends, and network commands wait on their time-outs.
  static std::size_t default_thread_count();

  explicit WorkerPool(std::size_t thread_count = default_thread_count());
  // finish().
  ~WorkerPool() override;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a task. An exception escaping it is dropped, so a worker never dies of one.
  void post(std::move_only_function<void()> task);

  // Runs every task already posted (and those they post meanwhile), then joins the
  // threads. Called from outside the pool, once nothing posts any more.
  void finish();

  std::size_t thread_count() const { return thread_count_; }

 private:
  void work();
  // Called on a worker: starts the threads that keep thread_count_ of them free of waits.
  void wait_begins() override;
  void wait_ends() override;
  void start_threads_up_to(std::size_t count);  // with mutex_ held

  const std::size_t thread_count_;
  std::mutex mutex_;
  std::condition_variable has_work_;
  std::deque<std::move_only_function<void()>> queue_;  // guarded by mutex_
  bool stopping_ = false;                              // guarded by mutex_
  std::size_t waiting_ = 0;                            // workers in a BlockingWait; guarded by mutex_
  // Started by the first post, and grown while workers wait; guarded by mutex_.
  std::vector<std::thread> threads_;
};

}  // namespace corvanite
