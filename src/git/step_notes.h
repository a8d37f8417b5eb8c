// What the program notes in a git folder before a step of its own that git makes in
// several moves, so that a step cut short when the program is killed is undone before
// anything else touches that place again: its rebase of a task worktree (noted in the
// repository's record of the worktree), and its merge in a checkout of the user's,
// with the main repository's switch to the base branch and back (noted in the
// repository's common git folder). A note is written before the step begins and
// removed once it has ended, whichever way; one that is found means the step was cut
// short. The notes lie where the agent cannot write.
// The caller holds the worktree's step (worktree_steps.h) or the repository's turn
// (repository_turns.h) around each function. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git/git_runner.h"
#include "util/error.h"

namespace corvanite {

// The program's rebase of the worktree's branch, from the commit it was at.
Result<void> note_worktree_rebase(const WorktreeRecord& worktree, const std::string& branch, const std::string& tip);
void clear_worktree_rebase_note(const WorktreeRecord& worktree);

// Undoes the program's rebase of the worktree that a kill cut short: git's rebase
// still in progress is aborted, which puts the branch and its files back as they
// were; a rebase that git had finished stays (the next take hands it back to the
// task's own repository). Nothing without a note. Fails, naming the worktree, when
// git cannot abort it; the note then stays for the next try.
Result<void> settle_worktree(const WorktreeRecord& worktree);

// What a merge of the task branch into a checkout notes before it starts.
struct CheckoutMergeNote {
  std::filesystem::path checkout;  // where the merge runs: the main repository or a checkout of the base
  std::string branch;              // the task branch merged
  std::string tip;                 // its commit
  std::string base;
  std::string head;                // the checkout's HEAD before
  // Set when the program switched the main repository to the base branch for the
  // merge: what it had checked out before (a branch, else a detached commit).
  bool switched = false;
  std::string previous_branch;
  std::string previous_head;
};

Result<void> note_checkout_merge(const std::filesystem::path& repository, const CheckoutMergeNote& note);
void clear_checkout_merge_note(const std::filesystem::path& repository);

// Undoes the program's merge in a checkout of the repository that a kill cut short:
// git's merge of the noted commit still in progress is aborted, or only its state
// cleared when git had made the merge commit, which stays; and the main repository, when the program had switched it to the
// base, is switched back once it is clean and still there. Nothing without a note.
// Fails when git cannot undo it; the note then stays for the next try.
Result<void> settle_checkout(const std::filesystem::path& repository);

// At start: in the repository, a merge of the program's cut short in a checkout
// (in the repository's turn) and each rebase of the program's cut short in one of
// its task worktrees (in that worktree's step) undone, and the settings of each
// worktree's own repository written anew (renew_task_repository_settings). Takes its turn and steps
// itself. Answers what could not be undone, one text each; the rest still runs.
std::vector<std::string> settle_repository(const std::filesystem::path& repository);

}  // namespace corvanite
