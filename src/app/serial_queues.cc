/*
 * A key's map entry doubles as its running mark: post() creates it and gives the pool one loop,
 * later posts append to it, and the loop erases it under the same lock that finds it empty, so no
 * task is stranded.
 */
#include "app/serial_queues.h"

#include <utility>

namespace corvanite {

void SerialQueues::post(std::string key, std::move_only_function<void()> task) {
  const bool idle = waiting_->with([&](auto& queues) {
    // Of A, B and C posted under one new key, A goes to the pool and B, C wait here.
    auto [queue, added] = queues.try_emplace(key);
    if (!added) queue->second.push_back(std::move(task));
    return added;
  });
  if (!idle) return;  // the key's running worker takes it in turn
  workers_.post([waiting = waiting_, key = std::move(key), task = std::move(task)]() mutable {
    run_in_turn(*waiting, key, std::move(task));
  });
}

void SerialQueues::run_in_turn(Waiting& waiting, const std::string& key, Task first) {
  for (Task task = std::move(first); task;) {
    try {
      task();
    } catch (...) {
    }
    task = waiting.with([&](auto& queues) -> Task {
      auto queue = queues.find(key);
      if (queue->second.empty()) {
        queues.erase(queue);
        return nullptr;
      }
      Task next = std::move(queue->second.front());
      queue->second.pop_front();
      return next;
    });
  }
}

}  // namespace corvanite
