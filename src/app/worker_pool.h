// The pool of worker threads that runs the asynchronous commands. Its threads start
// with the first task, so an application that never runs one starts none. post() is
// safe from any thread; tasks run in no fixed order relative to each other.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanite {

class WorkerPool {
 public:
  // At least four threads whatever the core count: a merge holds its worker until it
  // ends, and network commands wait on their time-outs.
  static std::size_t default_thread_count();

  explicit WorkerPool(std::size_t thread_count = default_thread_count());
  // finish().
  ~WorkerPool();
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

  const std::size_t thread_count_;
  std::mutex mutex_;
  std::condition_variable has_work_;
  std::deque<std::move_only_function<void()>> queue_;  // guarded by mutex_
  bool stopping_ = false;                              // guarded by mutex_
  std::vector<std::thread> threads_;                   // guarded by mutex_; started by the first post
};

}  // namespace corvanite
