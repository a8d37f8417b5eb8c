// What the program notes in a git folder before a step of its own that git makes in
// several moves, so that a step cut short (the program killed, alone or with its
// git, or a disk full between two moves) is finished or undone before anything else
// touches that place again: its rebase of a task worktree and the removal of a task
// worktree (noted in the repository's record of the worktree), and its merge in a
// checkout of the user's, with the main repository's switch to the base branch and
// back (noted in the repository's common git folder). A note is written before the
// step begins and removed once what it guards is settled; one that is found means
// the step was cut short, and it stays until its undo or finishing went through, so
// that a recovery cut short in its turn is finished by the next one. The notes lie
// where the agent cannot write.
// Each undo first asks git's own (rebase --abort, merge --abort, switch); where git
// refuses (its own half-done work in the way), the place is put back by force to the
// commit the note says it was clean at: its branch and index to that commit, and the
// files to it at the paths git's step could have written (those in which the commits
// it moved between differ), never at any other path.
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

// The program's rebase of the worktree's branch from the commit it was at (`tip`,
// the worktree clean there) onto the commit `onto`.
Result<void> note_worktree_rebase(const WorktreeRecord& worktree, const std::string& branch, const std::string& tip,
                                  const std::string& onto);
void clear_worktree_rebase_note(const WorktreeRecord& worktree);

// Undoes the program's rebase of the worktree that was cut short: git's rebase still
// in progress is aborted, or, where git refuses, put back by force to the noted tip;
// a rebase that git had finished stays (the next take hands it back to the task's
// own repository). Nothing without a note. Fails, naming the worktree, when it cannot
// be put back; the note then stays for the next try.
Result<void> settle_worktree(const WorktreeRecord& worktree);

// What a merge of the task branch into a checkout notes before it starts.
struct CheckoutMergeNote {
  std::filesystem::path checkout;  // where the merge runs: the main repository or a checkout of the base
  std::string branch;              // the task branch merged
  std::string tip;                 // its commit
  std::string base;
  std::string base_head;           // the base branch's commit before the merge, the checkout clean there
  std::string head;                // the checkout's HEAD before
  // Set when the program switched the main repository to the base branch for the
  // merge: what it had checked out before, clean (a branch, else a detached commit).
  bool switched = false;
  std::string previous_branch;
  std::string previous_head;
};

Result<void> note_checkout_merge(const std::filesystem::path& repository, const CheckoutMergeNote& note);
void clear_checkout_merge_note(const std::filesystem::path& repository);

// Undoes the program's merge in a checkout of the repository that was cut short:
// git's merge of the noted commit still in progress is aborted (put back by force
// to the base's commit where git refuses), or only its state cleared when git had
// made the merge commit, which stays; files a merge left half written are put back
// to the base's commit; and the main repository, when the program had switched it
// to the base, is switched back to what it had, by force where git refuses (a half
// switch). A checkout the user has moved to another branch since is left alone.
// Nothing without a note. Fails when it cannot be put back; the note then stays for
// the next try.
Result<void> settle_checkout(const std::filesystem::path& repository);

// The removal of a task worktree, noted before git starts it: git deletes the
// worktree's files, its ".git" among them, before the record, so a removal cut short
// leaves the record with this note, and what is left of the folder is git's
// half-done deletion, not changes of anyone's.
Result<void> note_worktree_removal(const WorktreeRecord& worktree);
// Whether the record at `record_dir` (<common>/worktrees/<name>) notes a removal.
bool worktree_removal_noted(const std::filesystem::path& record_dir);
// Finishes a noted removal of the worktree that `record_dir` records in
// `repository`: what is left of its folder is deleted and the record pruned, which
// takes the note with it. Fails, keeping the note, when that cannot be done.
Result<void> finish_worktree_removal(const std::filesystem::path& repository, const std::filesystem::path& record_dir);

// At start: in the repository, a merge of the program's cut short in a checkout
// (in the repository's turn), each removal of one of its task worktrees cut short
// finished, each rebase of the program's cut short in one of its task worktrees (in
// that worktree's step) undone, and the settings of each worktree's own repository
// written anew (renew_task_repository_settings). Takes its turn and steps itself.
// Answers what could not be settled, one text each; the rest still runs.
std::vector<std::string> settle_repository(const std::filesystem::path& repository);

}  // namespace corvanite
