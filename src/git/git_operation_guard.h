// Keeps a task to one merge, rebase, agent launch or clean-up at a time: two running
// side by side would rebase and merge the same branches at once and record both
// outcomes, or start an agent in a worktree that a merge is rebasing or removing. The
// handlers hold one RunningGitOperations for the whole program and claim the
// task before they touch git; the claim ends when its Claim goes away. Claim
// before making the GitProgressReporter: a refused second call must send no
// closing "done", which would end the page's view of the first one.
// Lock order: the claim comes before any repository's turn (repository_turns.h)
// and is kept while the turn is waited for; a claim never waits.
// All members are safe from any thread.
#pragma once

#include <mutex>
#include <map>
#include <string>
#include <string_view>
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

  // Fails with "{what the holder does} is already running for this task" while
  // another claim on the task is held; `what` tells what this one does.
  Result<Claim> claim(const std::string& task_id, std::string_view what = kMergeOrRebase);

  static constexpr std::string_view kMergeOrRebase = "a merge or rebase";

 private:
  void release(const std::string& task_id);

  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> running_;  // task id -> what runs for it; guarded by mutex_
};

}  // namespace corvanite
