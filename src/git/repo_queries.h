// Small questions asked of a repository or worktree through run_git. Except for
// push_branch, a query never reports an error: a git that fails and a negative
// answer look the same ("main", false, none, the empty list).
// Keeps no state; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "git/git_runner.h"
#include "util/error.h"

namespace corvanite {

// The branch a repository's work is based on: the branch origin's HEAD points
// at (the whole name after "origin/", so "release/2.x" stays whole), else the
// checked-out branch, else "main". Ask it of the repository, not a worktree.
std::string base_branch(const std::filesystem::path& repository);

// Whether `git status --porcelain` lists anything, untracked files included.
bool has_uncommitted_changes(const GitPlace& place);

// The same, with git's error when it cannot tell (no repository, a broken
// worktree): for steps that would delete the folder.
Result<bool> read_uncommitted_changes(const GitPlace& place);

// What `git status --porcelain` lists, untracked files included; git's error when it
// cannot tell.
Result<std::string> worktree_status(const GitPlace& place);

// The repositories git finds nested in a worktree, by path from its root: each
// gitlink of the index (mode 160000), whether or not its folder holds a repository,
// and each untracked folder that git does not ignore and that has a ".git" of its
// own. git's error when it cannot tell.
Result<std::vector<std::string>> nested_repositories(const GitPlace& worktree);

// Whether HEAD has commits that `base` does not.
bool has_commits_beyond_base(const GitPlace& place, const std::string& base);

// The full id of the commit at HEAD; none without commits or outside a repository.
std::optional<std::string> head_sha(const GitPlace& place);

// The paths git tracks, relative to the repository root, in git's order and as
// they are (no quoting of unusual names).
std::vector<std::string> list_tracked_files(const std::filesystem::path& repository);

// `git push -u origin <branch>` from the repository, limited to the network time
// limit of run_git.
Result<void> push_branch(const std::filesystem::path& repository, const std::string& branch);

}  // namespace corvanite
