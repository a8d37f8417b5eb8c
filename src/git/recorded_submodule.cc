/*
 * Decides whether a repository nested in a worktree holds work that would be lost with it. It
 * first matches .gitmodules, the nested ".git" and the submodule's own config against each other,
 * and only when they agree asks git about changes, inner repositories and unpushed commits, in
 * that order. The first finding becomes the reason returned, and a git query that fails is a
 * reason too, so doubt keeps the worktree.
 */
#include "git/recorded_submodule.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "git/config_programs.h"
#include "git/repo_queries.h"
#include "git/worktree_record.h"
#include "util/path_form.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link does not count as regular, even one that leads to a regular file.
bool is_regular(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The values a config file, read as data, gives the keys that match `pattern`.
std::vector<std::string> config_values(const fs::path& file, std::string_view pattern) {
  std::vector<std::string> values;
  if (!is_regular(file)) return values;
  // With --null each entry is the key, a newline, the value and a NUL, so a value may itself hold
  // newlines: only the first one splits. A key written without "=" has no newline and is passed
  // over. No match makes git exit with an error, which gives an empty list just as a missing file
  // does.
  const auto listing = run_git("/", {"config", "--file", file.string(), "--no-includes", "--null", "--get-regexp",
                                     std::string(pattern)},
                               {.trim_output = false});
  if (!listing) return values;
  for (const std::string_view entry : split_non_empty(*listing, '\0')) {
    const std::size_t newline = entry.find('\n');
    if (newline != std::string_view::npos) values.emplace_back(entry.substr(newline + 1));
  }
  return values;
}

// The git folder of the submodule at `path` when the repository records it there, as
// the file header says; none otherwise.
std::optional<WorktreeRecord> recorded_submodule(const WorktreeRecord& worktree, const std::string& path) {
  const std::vector<std::string> paths = config_values(worktree.folder / ".gitmodules", R"(^submodule\..*\.path$)");
  // Compared as exact text: "lib/" or "./lib" in .gitmodules does not match "lib".
  if (std::ranges::find(paths, path) == paths.end()) return std::nullopt;
  const fs::path nested = worktree.folder / path;
  const auto git_folder = git_file_target(nested / ".git");
  if (!git_folder || !is_strictly_under(*git_folder, resolved_path(worktree.git_dir / "modules"))) return std::nullopt;
  const std::vector<std::string> work_trees = config_values(*git_folder / "config", R"(^core\.worktree$)");
  // git would let the last of several values win; more than one is refused here, so there is no
  // choice to make.
  if (work_trees.size() != 1) return std::nullopt;
  const fs::path named(work_trees.front());
  // A relative value counts from the git folder: "../../../w/lib" in /g/modules/lib names /w/lib.
  // Both sides are resolved so that different spellings of one folder compare equal.
  if (resolved_path(named.is_absolute() ? named : *git_folder / named) != resolved_path(nested)) return std::nullopt;
  if (!is_regular(*git_folder / "config") || !config_file_is_inert(*git_folder / "config") ||
      !config_file_is_inert(*git_folder / "config.worktree")) {
    return std::nullopt;
  }
  return WorktreeRecord{resolved_path(nested), *git_folder, *git_folder, worktree.repository};
}

}  // namespace

std::optional<std::string> submodule_keeps_worktree(const WorktreeRecord& worktree, const std::string& path) {
  const std::string shown = sanitize_utf8(path);
  const auto submodule = recorded_submodule(worktree, path);
  if (!submodule) return "it holds the repository " + shown + ", whose own changes are not looked at";
  const auto could_not_tell = [&](const Error& error) {
    return "git could not tell whether its submodule " + shown + " has changes: " + error.message();
  };
  const auto status = worktree_status(*submodule);
  if (!status) return could_not_tell(status.error());
  if (!status->empty()) return "its submodule " + shown + " has uncommitted changes";
  const auto nested = nested_repositories(*submodule);
  if (!nested) return could_not_tell(nested.error());
  for (const std::string& inner : *nested) {
    std::error_code missing;
    // The listing also names submodules that were never initialised; those have no ".git" and hold
    // nothing to lose. A dangling link named ".git" still counts as there.
    if (fs::exists(fs::symlink_status(submodule->folder / inner / ".git", missing))) {
      return "its submodule " + shown + " holds the repository " + sanitize_utf8(inner) +
             ", whose own changes are not looked at";
    }
  }
  // HEAD is named beside the branches to cover commits made while it is detached. One commit is
  // enough for the answer, and without remote branches every commit counts as unpushed.
  const auto unpushed = run_git(*submodule, {"rev-list", "--max-count=1", "HEAD", "--branches", "--not", "--remotes"});
  if (!unpushed) return could_not_tell(unpushed.error());
  if (!unpushed->empty()) return "its submodule " + shown + " has commits that are on none of its remote branches";
  return std::nullopt;
}

}  // namespace corvanite
