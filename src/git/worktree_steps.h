// Keeps everything that touches one task worktree's branch or index to one at a time:
// a take of the sandboxed agent's commits, the program's rebase with its hand-back, a
// merge's rebase, a launch's preparation, a clean-up's removal, and the reads that
// take and then look (review, commit list, Stop hook). Two of them side by side would
// undo each other: a take that reads the agent's tip while a rebase moves the branch
// puts the branch back; a status that refreshes the index makes a rebase fail on its
// lock. A reader therefore waits for a step rather than fail or see it halfway.
//
// A worktree is known by its folder's real path. The thread that holds a worktree's
// step may enter it again (a rebase takes before it begins); each step of that thread
// ends the hold only when the outermost one ends.
// Lock order: a task's claim (git_operation_guard.h), then a worktree's step, then a
// repository's turn (repository_turns.h). A thread holds at most one worktree's step
// at a time. A thread waiting for a step tells its pool (blocking_wait.h).
// Safe from any thread.
#pragma once

#include <filesystem>
#include <string>

namespace corvanite {

class WorktreeStep {
 public:
  // Waits until no other thread holds the worktree's step.
  explicit WorktreeStep(const std::filesystem::path& worktree_folder);
  // Lets the next one go once this thread's outermost step of the worktree ends.
  ~WorktreeStep();
  WorktreeStep(const WorktreeStep&) = delete;
  WorktreeStep& operator=(const WorktreeStep&) = delete;

 private:
  std::string key_;
};

// Whether the calling thread holds the worktree's step now.
bool holds_worktree_step(const std::filesystem::path& worktree_folder);

}  // namespace corvanite
