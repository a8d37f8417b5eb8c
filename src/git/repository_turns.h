// Keeps the steps that change a repository's main checkout, its base branch or its
// list of worktrees (a task's fetch, rebase and merge with its abort, a rebase's
// fetch, a new task worktree with its branch's mark, the clean-up of a task's
// worktrees) to one at a time per repository, in the order they asked: two merges in
// one checkout at once break each other's index and HEAD. A repository is known by
// its real path, so two projects on one repository, or one reached through a link,
// share its turns. One table for the whole process: the repositories are the
// machine's, not one application state's.
//
// Lock order: a task's claim (git_operation_guard.h) is taken before a repository's
// turn and kept while the turn is waited for; a thread holds at most one turn at a
// time, and nothing claims a task while it holds a turn. A claim never waits, so the
// two cannot block each other. While a turn is held only git runs and progress
// events go out; sending one takes short locks of its own that are never held
// while a turn is waited for. A thread waiting for its turn tells its pool
// (blocking_wait.h), which keeps its other work going.
// Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvanite {

class RepositoryTurn {
 public:
  // Waits until every turn of the repository asked for before has ended.
  explicit RepositoryTurn(const std::filesystem::path& repository);
  // Lets the next one of the repository go.
  ~RepositoryTurn();
  RepositoryTurn(const RepositoryTurn&) = delete;
  RepositoryTurn& operator=(const RepositoryTurn&) = delete;

 private:
  std::string key_;
  std::uint64_t ticket_ = 0;
};

// How many turns of the repository are held or waited for now.
std::size_t repository_turns_in_line(const std::filesystem::path& repository);

// What turns of a repository wait on: its real path, without the ".git" of its git
// folder, so that the repository and its git folder are one.
std::string repository_turn_key(const std::filesystem::path& repository);

}  // namespace corvanite
