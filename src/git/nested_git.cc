#include "git/nested_git.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "git/repo_queries.h"
#include "git/task_branch.h"
#include "git/task_repository.h"
#include "git/worktree_record.h"
#include "util/folder_entries.h"
#include "util/text.h"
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

// The files below the worktree's top that are not as the commit where the task branch
// left `base` has them (changed, added, gone, or not tracked at all), by their paths
// from the top, as the repository's record of the worktree (its index is the
// program's) tells.
Result<std::vector<std::string>> files_changed_since_checkout(const WorktreeRecord& worktree, const std::string& base) {
  const std::string fork = CORVANITE_TRY(run_git(worktree, {"merge-base", "--end-of-options", base, "HEAD"}));
  const std::string changed =
      CORVANITE_TRY(run_git(worktree, {"diff", "--name-only", "-z", fork}, {.trim_output = false}));
  // Ignored files too: a folder that is a git folder holds what no .gitignore names.
  const std::string others = CORVANITE_TRY(run_git(worktree, {"ls-files", "-z", "--others"}, {.trim_output = false}));
  std::vector<std::string> files;
  for (const std::string_view listing : {std::string_view(changed), std::string_view(others)}) {
    for (const std::string_view path : split_non_empty(listing, '\0')) files.emplace_back(path);
  }
  return files;
}

// Whether a folder of a worktree is as the program checked it out: none of what
// changed since lies in it. git is asked once per worktree, and only when one of its
// folders is a git folder by itself; a worktree git cannot tell of has none.
class CheckedOutFolders {
 public:
  CheckedOutFolders(const fs::path& workspace, std::span<const std::string> repositories)
      : workspace_(workspace), repositories_(repositories) {}

  bool holds(const std::string& worktree, const fs::path& folder) {
    if (!changed_.contains(worktree)) changed_[worktree] = files_changed(worktree);
    const auto& files = changed_[worktree];
    const std::string inside = folder.generic_string() + "/";
    return files && std::ranges::none_of(*files, [&](const std::string& file) { return file.starts_with(inside); });
  }

 private:
  std::optional<std::vector<std::string>> files_changed(const std::string& worktree) const {
    const auto repository = std::ranges::find_if(
        repositories_, [&](const std::string& path) { return repo_folder_name(path) == worktree; });
    if (repository == repositories_.end()) return std::nullopt;
    const auto record = find_worktree_record(*repository, task_worktree_folder(workspace_, *repository));
    if (!record) return std::nullopt;
    auto files = files_changed_since_checkout(*record, base_branch(*repository));
    if (!files) return std::nullopt;
    return std::move(*files);
  }

  const fs::path& workspace_;
  std::span<const std::string> repositories_;
  std::map<std::string, std::optional<std::vector<std::string>>> changed_;
};

// The names of the workspace's folders whose ".git" is the program's: those of the
// repositories' worktrees; without them, every folder whose ".git" is a plain file.
std::set<std::string> worktree_names(int workspace, std::span<const std::string> repositories) {
  std::set<std::string> names;
  for (const std::string& repository : repositories) names.insert(repo_folder_name(repository));
  if (!repositories.empty()) return names;
  const std::vector<FolderEntry> entries = list_folder_entries(workspace).value_or(std::vector<FolderEntry>{});
  for (const FolderEntry& entry : entries) {
    struct stat status {};
    const std::string dot_git = entry.name + "/" + std::string(kDotGit);
    if (entry.kind == FolderEntry::Kind::Folder && ::fstatat(workspace, dot_git.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      names.insert(entry.name);
    }
  }
  return names;
}

class Walk {
 public:
  Walk(PutAsideStore& store, std::set<std::string> worktrees, CheckedOutFolders& checked_out,
       std::string task_repositories)
      : store_(store),
        worktrees_(std::move(worktrees)),
        checked_out_(checked_out),
        task_repositories_(std::move(task_repositories)) {}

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
      if (entry.kind != FolderEntry::Kind::Folder || (depth == 0 && entry.name == task_repositories_)) continue;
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
  bool checked_out_folder(const fs::path& relative) {
    if (relative.empty()) return false;
    const std::string worktree = relative.begin()->string();
    if (!worktrees_.contains(worktree)) return false;
    return checked_out_.holds(worktree, relative.lexically_relative(worktree));
  }

  void take(int folder, const std::string& name, const fs::path& relative, std::string what) {
    const fs::path path = relative / name;
    const std::string worktree = relative.empty() ? std::string() : relative.begin()->string();
    pass_.record(store_.take(folder, name, {worktree, path.string(), std::move(what), {}}));
  }

  PutAsideStore& store_;
  const std::set<std::string> worktrees_;
  CheckedOutFolders& checked_out_;
  const std::string task_repositories_;
  PutAsidePass pass_;
  std::size_t seen_ = 0;
  bool cut_short_ = false;
};

}  // namespace

PutAsidePass put_aside_nested_git(PutAsideStore& store, const fs::path& workspace,
                                  std::span<const std::string> repositories) {
  const UniqueFd top{::open(workspace.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (top.fd < 0) {
    if (errno == ENOENT) return {};
    return {{}, {"the workspace " + sanitize_utf8(workspace.string()) + " cannot be opened: " + std::strerror(errno)}};
  }
  // Where the task's own repositories lie, which the program writes and the agent
  // commits in.
  const std::string task_repositories = task_repository_folder(workspace / "x").parent_path().filename().string();
  CheckedOutFolders checked_out(workspace, repositories);
  Walk walk(store, worktree_names(top.fd, repositories), checked_out, task_repositories);
  walk.visit(top.fd, {}, 0);
  return std::move(walk).result();
}

}  // namespace corvanite
