// Keeps a task to one merge or rebase at a time: two running side by side would
// rebase and merge the same branches at once and record both outcomes. The
// handlers hold one RunningGitOperations for the whole program and claim the
// task before they touch git; the claim ends when its Claim goes away. Claim
// before making the GitProgressReporter: a refused second call must send no
// closing "done", which would end the page's view of the first one.
// Lock order: the claim comes before any repository's turn (repository_turns.h)
// and is kept while the turn is waited for; a claim never waits.
// All members are safe from any thread.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "util/error.h"

namespace corvanite {

class RunningGitOperations {
 public:
  // The task's claim; releases it on destruction. Must not outlive its owner.
  class Claim {
   public:
    Claim(Claim&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), task_id_(std::move(other.task_id_)) {}
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    ~Claim() {
      if (owner_ != nullptr) owner_->release(task_id_);
    }

   private:
    friend class RunningGitOperations;
    Claim(RunningGitOperations* owner, std::string task_id)
        : owner_(owner), task_id_(std::move(task_id)) {}

    RunningGitOperations* owner_;
    std::string task_id_;
  };

  // Fails with "a merge or rebase is already running for this task" while
  // another claim on the task is held.
  Result<Claim> claim(const std::string& task_id);

 private:
  void release(const std::string& task_id);

  std::mutex mutex_;
  std::set<std::string> running_;  // task ids with a merge or rebase; guarded by mutex_
};

}  // namespace corvanite
