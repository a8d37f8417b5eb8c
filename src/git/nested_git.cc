#include "git/nested_git.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "git/task_repository.h"
#include "util/folder_entries.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDotGit = ".git";

bool has(const std::vector<FolderEntry>& entries, std::string_view name) {
  return std::ranges::any_of(entries, [&](const FolderEntry& entry) { return entry.name == name; });
}

// Whether git takes the folder itself for a git folder: it looks for a HEAD, and for
// "objects" and "refs" there or in the folder a "commondir" names.
bool is_git_folder_itself(const std::vector<FolderEntry>& entries) {
  return has(entries, "HEAD") && (has(entries, "commondir") || (has(entries, "objects") && has(entries, "refs")));
}

// What a ".git" entry is, as the review says it.
std::string dot_git_kind(int folder) {
  struct stat status {};
  if (::fstatat(folder, kDotGit.data(), &status, AT_SYMLINK_NOFOLLOW) != 0) return "a repository's .git";
  if (S_ISDIR(status.st_mode)) return "a repository of the agent's (its git folder)";
  if (S_ISREG(status.st_mode)) return "a repository of the agent's (a .git file naming its git folder)";
  if (S_ISLNK(status.st_mode)) return "a link named .git";
  return "an entry named .git that is no file or folder";
}

class Walk {
 public:
  Walk(PutAsideStore& store, const std::set<std::string>& worktrees, const CheckedOutFolder& checked_out,
       std::string task_repositories)
      : store_(store), worktrees_(worktrees), checked_out_(checked_out), task_repositories_(std::move(task_repositories)) {}

  // The folder open as `folder`, at `relative` below the workspace, `depth` folders down.
  void visit(int folder, const fs::path& relative, int depth) {
    if (cut_short_) return;
    auto entries = list_folder_entries(folder);
    if (!entries) {
      pass_.failures.push_back(shown(relative) + ": its entries could not be listed: " + entries.error().message());
      return;
    }
    std::ranges::sort(*entries, {}, &FolderEntry::name);
    seen_ += entries->size();
    if (seen_ > kNestedGitEntries) {
      cut_short_ = true;
      pass_.failures.push_back("the workspace holds more than " + std::to_string(kNestedGitEntries) +
                          " entries; those past them were not looked at");
      return;
    }
    const bool worktree_top = depth == 1 && worktrees_.contains(relative.filename().string());
    if (is_git_folder_itself(*entries) && !checked_out_folder(relative)) {
      take(folder, "HEAD", relative, "the HEAD that made " + shown(relative) + " a git folder of its own");
    }
    for (const FolderEntry& entry : *entries) {
      const fs::path path = relative / entry.name;
      if (entry.name == kDotGit) {
        if (!worktree_top) take(folder, entry.name, relative, dot_git_kind(folder));
        continue;
      }
      if (entry.type != DT_DIR || (depth == 0 && entry.name == task_repositories_)) continue;
      if (depth + 1 >= kNestedGitDepth) {
        take(folder, entry.name, relative, "a folder deeper than " + std::to_string(kNestedGitDepth) +
                                               " folders below the workspace, moved whole");
        continue;
      }
      // Opened from its parent and never through a link: a folder swapped for one
      // since it was listed is passed over (what the link leads to is not the task's).
      const UniqueFd inner{open_folder_at(folder, entry.name.c_str())};
      if (inner.fd < 0) continue;
      visit(inner.fd, path, depth + 1);
    }
  }

  PutAsidePass result() && { return std::move(pass_); }

 private:
  static std::string shown(const fs::path& relative) {
    return relative.empty() ? std::string("the workspace") : sanitize_utf8(relative.string());
  }

  // A git folder of its own inside a worktree that the program checked out as it is.
  bool checked_out_folder(const fs::path& relative) const {
    if (relative.empty() || !checked_out_) return false;
    const std::string worktree = relative.begin()->string();
    if (!worktrees_.contains(worktree)) return false;
    return checked_out_(worktree, relative.lexically_relative(worktree));
  }

  void take(int folder, const std::string& name, const fs::path& relative, std::string what) {
    const fs::path path = relative / name;
    const std::string worktree = relative.empty() ? std::string() : relative.begin()->string();
    pass_.record(store_.take(folder, name, {worktree, path.string(), std::move(what), {}}));
  }

  PutAsideStore& store_;
  const std::set<std::string>& worktrees_;
  const CheckedOutFolder& checked_out_;
  const std::string task_repositories_;
  PutAsidePass pass_;
  std::size_t seen_ = 0;
  bool cut_short_ = false;
};

}  // namespace

bool folder_as_checked_out(const WorktreeRecord& worktree, const std::string& base, const fs::path& folder) {
  const auto fork = run_git(worktree, {"merge-base", "--end-of-options", base, "HEAD"});
  if (!fork) return false;
  // Every file there as the fork point has it, and none besides (ignored ones included).
  if (!run_git(worktree, {"--literal-pathspecs", "diff", "--quiet", *fork, "--", folder.string()})) return false;
  const auto others = run_git(worktree, {"--literal-pathspecs", "ls-files", "-z", "--others", "--", folder.string()});
  return others && others->empty();
}

PutAsidePass put_aside_nested_git(PutAsideStore& store, const fs::path& workspace, const std::set<std::string>& worktrees,
                                  const CheckedOutFolder& checked_out) {
  const UniqueFd top{::open(workspace.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (top.fd < 0) {
    if (errno == ENOENT) return {};
    return {{}, {"the workspace " + sanitize_utf8(workspace.string()) + " cannot be opened: " + std::strerror(errno)}};
  }
  // Where the task's own repositories lie, which the program writes and the agent
  // commits in.
  const std::string task_repositories = task_repository_folder(workspace / "x").parent_path().filename().string();
  Walk walk(store, worktrees, checked_out, task_repositories);
  walk.visit(top.fd, {}, 0);
  return std::move(walk).result();
}

}  // namespace corvanite
