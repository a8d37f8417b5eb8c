// Whether git, run in a task worktree, would run only programs the user set up. An
// agent can rewrite its worktree's ".git" file to name a git folder of its own, or
// give the repository config that runs programs (an fsmonitor, a pager, a diff
// driver, an alias...); then even `git status` runs what the agent wrote. The
// worktree is found through the repository's record of it (worktree_record.h), the
// same check the program's own git goes through; config is read with `git config
// --file`, which runs nothing. Repositories nested in the worktree are not looked at
// here: the silent pass asks wherever the worktree holds one (silent_git.h), and the
// program's own git starts nothing in them (git_command_form.h). Safe from any thread.
#pragma once

#include "git/config_programs.h"
#include "mcp/task_worktrees.h"

namespace corvanite {

// The worktree's ".git" names the repository's record of it (or, in a sandboxed
// session, the task's own repository), and the config git reads there sets no key
// that runs a program or reads another config file: the repository's config and the
// record's config.worktree, or the task's own repository's config, whose hooks may
// only be the repository's. False when anything of that cannot be read.
bool worktree_git_is_trusted(const ResolvedWorktree& worktree);

}  // namespace corvanite
