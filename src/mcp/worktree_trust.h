// Whether git, run in a task worktree, would run only programs the user set up. An
// agent can rewrite its worktree's ".git" file to name a git folder of its own, or
// give the repository config that runs programs (an fsmonitor, a pager, a diff
// driver, an alias...); then even `git status` runs what the agent wrote. Reads
// files and runs `git config --file`, which reads config without running anything.
// Repositories nested in the worktree are not looked at here: the silent pass asks
// wherever the worktree holds one (silent_git.h), and the program's own git starts
// nothing in them (git_command_form.h). Safe from any thread.
#pragma once

#include <string_view>

#include "mcp/task_worktrees.h"

namespace corvanite {

// The worktree's ".git" is still the file `git worktree add` made, naming the
// repository's worktrees/<name> folder whose back-link names this worktree, and
// neither the repository's config nor the worktree's own config.worktree sets a key
// that runs a program or reads another config file. False when anything of that
// cannot be read.
bool worktree_git_is_trusted(const ResolvedWorktree& worktree);

// Whether a config variable, as `git config --list` names it (section and key in
// lower case, a subsection as written), makes git run a program or read more
// config: core.fsmonitor, core.hooksPath, core.pager, alias.*, filter.*, pager.*,
// diff.external, diff.<driver>.command and .textconv, gpg.program, include.path...
bool config_key_runs_program(std::string_view name);

}  // namespace corvanite
