#include "mcp/silent_git.h"

#include <algorithm>
#include <array>
#include <vector>

#include "git/repo_queries.h"
#include "git/worktree_record.h"
#include "mcp/bash_command.h"
#include "mcp/worktree_trust.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> kSafeGitSubcommands = {"add", "commit", "diff", "log", "status"};

// Long options that make even those commands write files, run other programs,
// open an editor, prompt, or read outside the repository. git takes any
// unambiguous beginning of a long option for the whole, so a beginning counts too.
constexpr std::array<std::string_view, 14> kUnsafeLongOptions = {
    "output", "ext-diff", "textconv", "no-index", "exec-path", "git-dir",    "work-tree",
    "file",   "edit",     "patch",    "interactive", "gpg-sign", "exec",     "upload-pack"};

// Their short forms, alone or clustered ("-aS"): -c, -C, -F, -e, -p, -i, -S.
constexpr std::string_view kUnsafeShortOptions = "cCFepiS";

bool is_unsafe_long_option(std::string_view name) {
  return !name.empty() && std::any_of(kUnsafeLongOptions.begin(), kUnsafeLongOptions.end(),
                                      [&](std::string_view option) { return option.starts_with(name); });
}

// The letters of a cluster of short options; what follows "m" is commit's message.
bool has_unsafe_short_option(std::string_view cluster) {
  return cluster.substr(0, cluster.find('m')).find_first_of(kUnsafeShortOptions) != std::string_view::npos;
}

bool is_inside(std::string_view word, const fs::path& cwd, std::span<const ResolvedWorktree> worktrees) {
  const auto resolved = resolve_path(fs::path(word), cwd);
  return resolved && worktree_holding(worktrees, *resolved) != nullptr;
}

// One word after the subcommand: an option must be none of the unsafe ones and its
// "=value" a path inside; any other word, taken as a path, must lie inside.
bool is_safe_git_word(std::string_view word, const fs::path& cwd, std::span<const ResolvedWorktree> worktrees) {
  if (word == "--") return true;
  if (word.starts_with("--")) {
    const std::size_t equals = word.find('=');
    if (is_unsafe_long_option(word.substr(2, equals == std::string_view::npos ? equals : equals - 2))) return false;
    return equals == std::string_view::npos || is_inside(word.substr(equals + 1), cwd, worktrees);
  }
  if (word.size() > 1 && word.starts_with('-')) return !has_unsafe_short_option(word.substr(1));
  return is_inside(word, cwd, worktrees);
}

// Whether git run from `folder` (inside the worktree whose root is `root`) would work
// in a repository nested in the worktree: `folder`, or a folder between it and the
// root, has a ".git" of its own. Looks only at those few folders.
bool lies_in_nested_repository(const fs::path& folder, const fs::path& root) {
  for (fs::path at = folder; at != root && at.has_relative_path(); at = at.parent_path()) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(at / ".git", error))) return true;
  }
  return false;
}

// Whether git in the worktree would look into a repository nested in it (and run
// git there under that repository's own configuration); also when git cannot tell.
bool holds_nested_repository(const ResolvedWorktree& worktree) {
  const auto record = find_worktree_record(worktree.repo_path, worktree.folder);
  if (!record) return true;
  const auto nested = nested_repositories(*record);
  return !nested || !nested->empty();
}

}  // namespace

bool is_safe_git_command(std::string_view command, const fs::path& cwd, std::span<const ResolvedWorktree> worktrees) {
  const auto words = split_shell_words(command);
  if (!words || words->size() < 2) return false;
  if (std::any_of(words->begin(), words->end(), [](const ShellWord& word) { return word.expands; })) return false;
  const std::vector<ShellWord>& w = *words;
  if (w[0].text != "git" ||
      std::find(kSafeGitSubcommands.begin(), kSafeGitSubcommands.end(), w[1].text) == kSafeGitSubcommands.end()) {
    return false;
  }
  return std::all_of(w.begin() + 2, w.end(),
                     [&](const ShellWord& word) { return is_safe_git_word(word.text, cwd, worktrees); });
}

bool passes_silent_git(const McpSession& session, std::string_view command, std::string_view cwd) {
  // The words first: most commands are refused without touching the disk.
  const auto words = split_shell_words(command);
  if (!words || words->size() < 2 || (*words)[0].text != "git") return false;
  const std::vector<ResolvedWorktree> worktrees = session_worktrees(session);
  const auto folder = resolve_path(fs::path(cwd), {});
  const ResolvedWorktree* worktree = folder ? worktree_holding(worktrees, *folder) : nullptr;
  // The cheap checks first; the look for nested repositories reads the index and the
  // untracked folders.
  return worktree != nullptr && is_safe_git_command(command, *folder, worktrees) &&
         !lies_in_nested_repository(*folder, worktree->folder) && worktree_git_is_trusted(*worktree) &&
         !holds_nested_repository(*worktree);
}

}  // namespace corvanite
