// The git commands an agent may run without asking: `git add|commit|diff|log|status`
// in one of its task's worktrees, read word by word as the shell will hand them to
// git, with nothing that writes, reads or runs outside the worktrees. Reads the
// registry and the file system and runs `git config` and `git ls-files`; safe from
// any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "mcp/mcp_server_interface.h"
#include "mcp/task_worktrees.h"

namespace corvanite {

// Whether the command, run from `cwd`, is a plain git command of those five with:
// no chaining, piping, redirection, substitution, glob or other shell rewriting;
// none of the options that write files, run programs, open an editor or prompt, or
// read outside the repository (--output, --ext-diff, --textconv, --no-index, -c,
// --exec-path, --git-dir, --work-tree, -C, -F/--file, -e/--edit, -p/--patch,
// -i/--interactive, -S/--gpg-sign, --exec, --upload-pack, also abbreviated, with
// "=", or among clustered short options); and every other word, as a path from
// `cwd`, inside one of the worktrees.
bool is_safe_git_command(std::string_view command, const std::filesystem::path& cwd,
                         std::span<const ResolvedWorktree> worktrees);

// The silent pass of a Bash call: a safe git command whose working folder lies in
// one of the session's task worktrees, that worktree's git set-up is the program's
// own (worktree_git_is_trusted), and the worktree holds no other repository: no
// gitlink in its index, no untracked folder (that git does not ignore) with a ".git"
// of its own, and no ".git" between the working folder and the worktree's root.
// git would run the agent's command, or a git it starts itself for a gitlink, under
// such a repository's own configuration, which the trust check does not read.
bool passes_silent_git(const McpSession& session, std::string_view command, std::string_view cwd);

}  // namespace corvanite
