// A repository nested in a task worktree that the repository itself records: a
// submodule that .gitmodules names at that path, whose ".git" names a folder under
// the record's modules/ (where git keeps a linked worktree's submodules) and whose
// config names the nested folder back as its work tree. Only such a one is looked
// at, with the program's own git in the fixed form and through its git folder
// (never its ".git"), and only when its config sets nothing that runs a program;
// any other nested repository is never asked about. Reads files and runs git;
// safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "git/git_runner.h"

namespace corvanite {

// Why the nested repository at `path` (relative to the worktree's root) must stay
// with the worktree, or none when it holds nothing that would be lost with it: it
// is a recorded submodule without uncommitted changes (untracked files included),
// without initialised repositories of its own, and whose every branch and HEAD are
// on one of its remote branches. The reasons: "it holds the repository {path},
// whose own changes are not looked at" (not a recorded submodule, or one whose
// config runs programs), "its submodule {path} has uncommitted changes", "its
// submodule {path} has commits that are on none of its remote branches", or that
// git could not tell.
std::optional<std::string> submodule_keeps_worktree(const WorktreeRecord& worktree, const std::string& path);

}  // namespace corvanite
