// What a task branch holds in one worktree, read from git: its commits since it
// left the base branch, the files changed against the base or by one commit with
// their diffs, and the commit records kept for an ended session. Revisions from
// outside are checked before git sees them, and every revision and path is
// passed after an end-of-options marker. Keeps no state; safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "git/git_runner.h"
#include "git/review_records.h"
#include "model/task_records.h"
#include "util/error.h"

namespace corvanite {

// The commit where HEAD left `base`, or `base` itself when git cannot tell.
std::string merge_base(const GitPlace& folder, const std::string& base);

// The commits after the merge base, newest first, and whether the worktree has
// uncommitted changes. Never fails: a failing log gives no commits.
RepoCommits list_branch_commits(const GitPlace& worktree, std::string repo,
                                std::string branch, std::string base);

// The working tree against the merge base: committed and uncommitted changes to
// tracked files (untracked files are not listed). Fails only with the error of
// the name-status listing; a failing diff of one file leaves its diff empty.
Result<RepoReview> worktree_changes(const GitPlace& worktree, std::string repo,
                                    std::string branch, std::string base);

// The files one commit changed, against its first parent (the empty tree for a
// root commit). Fails with "invalid commit id: {}" for anything but 4 to 64 hex
// digits, and with the error of the name-status listing.
Result<std::vector<FileChange>> commit_changes(const GitPlace& worktree,
                                               const std::string& sha);

// The commits after the merge base, oldest first, each with the files it
// changed, as records of repository `repo`. Never fails: git failures give fewer
// or emptier records.
std::vector<CommitRecord> commits_with_files(const GitPlace& folder,
                                             const std::string& repo, const std::string& base);

}  // namespace corvanite
