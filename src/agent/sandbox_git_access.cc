#include "agent/sandbox_git_access.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "git/git_runner.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

fs::path resolved(const fs::path& path) {
  std::error_code unresolved;
  fs::path real = fs::canonical(path, unresolved);
  return unresolved ? path.lexically_normal() : real;
}

std::unexpected<Error> not_granted(const fs::path& worktree, std::string_view why) {
  return std::unexpected(Error::other("git stays closed in " + worktree.string() + ": " + std::string(why)));
}

Result<fs::path> absolute_git_path(const fs::path& folder, std::string_view which) {
  const std::string answer = CORVANITE_TRY(run_git(folder, {"rev-parse", "--path-format=absolute", std::string(which)}));
  return resolved(answer);
}

bool is_at_or_under(const fs::path& path, const fs::path& folder) {
  const auto [left, right] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return left == folder.end();
}

}  // namespace

Result<SandboxGitAccess> sandbox_git_access(const fs::path& repository, const fs::path& worktree,
                                            std::string_view task_branch) {
  const fs::path common = CORVANITE_TRY(absolute_git_path(repository, "--git-common-dir"));
  const fs::path own = CORVANITE_TRY(absolute_git_path(worktree, "--git-dir"));
  // The worktree's .git file is the agent's to read and, in a worktree other than
  // its working folder, to rewrite: what it names counts only when the repository's
  // own record of the worktree agrees.
  if (own.parent_path() != common / "worktrees") return not_granted(worktree, "its git folder is not the repository's");
  const auto recorded = read_whole_file(own / "gitdir");
  if (!recorded || resolved(std::string(trim_white_space(*recorded))) != resolved(worktree / ".git")) {
    return not_granted(worktree, "the repository does not name it as its worktree");
  }
  const fs::path branch_folder = (fs::path("refs/heads") / std::string(task_branch)).parent_path();
  if (branch_folder == "refs/heads") return not_granted(worktree, "the task branch has no folder of its own");

  SandboxGitAccess access;
  access.writable = {common / "objects", common / branch_folder, common / "logs" / branch_folder, own};
  for (const fs::path& folder : access.writable) CORVANITE_TRY(create_folders(folder));
  for (const char* fixed : {"gitdir", "commondir", "config.worktree"}) {
    std::error_code missing;
    if (fs::exists(own / fixed, missing)) access.write_denied.push_back(own / fixed);
  }
  access.readable = readable_beside(common, access.writable);
  return access;
}

std::vector<fs::path> readable_beside(const fs::path& root, const std::vector<fs::path>& writable) {
  if (std::ranges::find(writable, root) != writable.end()) return {};
  const bool holds_writable = std::ranges::any_of(writable, [&](const fs::path& path) { return is_at_or_under(path, root); });
  std::error_code not_a_folder;
  if (!holds_writable || !fs::is_directory(fs::symlink_status(root, not_a_folder))) return {root};
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
    entries.push_back(entry->path());
  }
  std::ranges::sort(entries);
  std::vector<fs::path> readable;
  for (const fs::path& entry : entries) {
    for (fs::path& path : readable_beside(entry, writable)) readable.push_back(std::move(path));
  }
  return readable;
}

Result<fs::path> worktree_exclude_file(const fs::path& repository) {
  const fs::path common = CORVANITE_TRY(absolute_git_path(repository, "--git-common-dir"));
  return common / "info" / "exclude";
}

}  // namespace corvanite
