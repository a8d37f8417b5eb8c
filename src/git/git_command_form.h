// The fixed form of every git command the program runs. What git prints must not
// depend on the user's configuration (signatures shown by log, untracked files
// hidden from status, colour, other diff prefixes, a longer abbreviation, an
// external diff driver), so every call states these itself. And git must start
// nothing in a repository nested in the folder it works in (a task worktree is the
// agent's, and so is every repository it makes there): git would run such a child
// in that repository under that repository's own configuration, which can name any
// program (an fsmonitor, a diff driver, a filter, hooks). Pure function; safe from
// any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

struct GitSetting {
  std::string_view name;
  std::string_view value;
};

// The settings under which a git at the top of a worktree starts nothing in the
// repositories nested in it: no recursion into them (submodule.recurse,
// push.recurseSubmodules), gitlink changes shown in diffs as the two commit ids, no
// submodule summary in status. The program's own git takes them on its command
// line, and the task's own repository (task_repository.h) in its config, so that
// the user's git at the top of a sandboxed worktree takes them too.
std::span<const GitSetting> nested_repository_settings();

// `arguments` (a git subcommand and its own arguments, possibly after global
// options) with the fixed words. Before the subcommand, for every command: no
// pager, the default abbreviation, unquoted paths, no fsmonitor, and the
// nested_repository_settings.
// After the subcommand, what that command shows: for log and show no signature
// check, for log, show and diff no colour, no external diff and the "a/" and "b/"
// prefixes, for status every untracked file, and for status and diff a gitlink
// judged by its recorded commit alone (--ignore-submodules=dirty), never by a git
// started inside the nested repository to look at its files.
std::vector<std::string> with_fixed_form(const std::vector<std::string>& arguments);

}  // namespace corvanite
