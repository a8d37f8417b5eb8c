// Queues of tasks on the worker pool, one queue per key: a task starts only once every
// task posted before it under the same key has ended, while the tasks of other keys run
// side by side. A key holds at most one worker, and only while it has work, so a queue
// that waits holds no thread. post() is safe from any thread.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "app/worker_pool.h"
#include "util/guarded.h"

namespace corvanite {

class SerialQueues {
 public:
  // The pool must outlive every task posted here.
  explicit SerialQueues(WorkerPool& workers) : workers_(workers) {}

  // Runs `task` after the tasks posted before it under `key`. An exception escaping it
  // is dropped; the key's next task still runs.
  void post(std::string key, std::move_only_function<void()> task);

 private:
  using Task = std::move_only_function<void()>;
  // Key -> the tasks waiting behind the one of that key that runs. A key is present
  // exactly while one of its tasks runs or is about to.
  using Waiting = Guarded<std::unordered_map<std::string, std::deque<Task>>>;

  // Runs `first`, then the key's waiting tasks one by one until none is left.
  static void run_in_turn(Waiting& waiting, const std::string& key, Task first);

  WorkerPool& workers_;
  // Shared with the workers running a key's tasks, which may outlive this object.
  std::shared_ptr<Waiting> waiting_ = std::make_shared<Waiting>();
};

}  // namespace corvanite
