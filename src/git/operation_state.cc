/*
 * Finds what git leaves in a repository's folder while a rebase, merge, bisect or the like waits
 * to go on, and hands it to a store that puts it aside. A fixed table pairs entry names with
 * descriptions, and one lookup serves both as the test and as the source of the wording recorded.
 * The pass goes down from the workspace by open folder descriptors, gathering in one result what
 * was taken and what could not be listed.
 */
#include "git/operation_state.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "git/task_repository.h"
#include "util/folder_entries.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

struct UnderWay {
  std::string_view name;  // a name ending in "*" stands for every name it begins
  std::string_view what;
};

// What git keeps in a git folder while an operation waits to go on.
constexpr UnderWay kUnderWay[] = {
    {"rebase-merge", "a rebase under way (its todo list may run commands)"},
    {"rebase-apply", "a rebase or am under way"},
    {"REBASE_HEAD", "the commit a rebase stopped at"},
    {"sequencer", "a cherry-pick or revert sequence under way"},
    {"CHERRY_PICK_HEAD", "a cherry-pick under way"},
    {"REVERT_HEAD", "a revert under way"},
    {"MERGE_HEAD", "a merge under way"},
    {"MERGE_MSG", "the message of a merge or pick under way"},
    {"MERGE_MODE", "the mode of a merge under way"},
    {"MERGE_RR", "the conflicts a merge under way records"},
    {"MERGE_AUTOSTASH", "the changes a merge under way put aside to restore"},
    {"AUTO_MERGE", "the tree a merge under way left"},
    {"SQUASH_MSG", "the message of a squash merge under way"},
    {"BISECT_*", "a bisect under way"},
    {"NOTES_MERGE_*", "a notes merge under way"},
};

}  // namespace

// The view returned points into the constant table's literals, so it outlives `name`; nullopt
// means the name is no operation's.
std::optional<std::string_view> operation_under_way(std::string_view name) {
  for (const UnderWay& state : kUnderWay) {
    // For "BISECT_*" the star is cut off and "BISECT_" compared as a prefix, so "BISECT_LOG"
    // matches; "MERGE_HEAD" must match whole, so "MERGE_HEAD2" does not.
    const bool matches = state.name.ends_with('*') ? name.starts_with(state.name.substr(0, state.name.size() - 1))
                                                   : name == state.name;
    if (matches) return state.what;
  }
  return std::nullopt;
}

PutAsidePass put_aside_operation_state(PutAsideStore& store, const fs::path& workspace) {
  PutAsidePass pass;
  // "x" only fills the place of a repository's name: the parent of the result is the folder that
  // holds them all.
  const fs::path repositories = task_repository_folder(workspace / "x").parent_path();
  const UniqueFd top{::open(workspace.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  const UniqueFd all{top.fd < 0 ? -1 : open_folder_at(top.fd, repositories.filename().c_str())};
  if (all.fd < 0) return pass;  // no task's own repository
  const auto names = list_folder_entries(all.fd);
  if (!names) return {{}, {sanitize_utf8(repositories.string()) + " cannot be listed: " + names.error().message()}};
  for (const FolderEntry& repository : *names) {
    const UniqueFd folder{open_folder_at(all.fd, repository.name.c_str())};
    if (folder.fd < 0) continue;
    const auto entries = list_folder_entries(folder.fd);
    if (!entries) {
      // One unreadable repository is noted as a failure and the others are still gone through.
      pass.failures.push_back(sanitize_utf8(repository.name) + ": its own repository cannot be listed: " +
                              entries.error().message());
      continue;
    }
    for (const FolderEntry& entry : *entries) {
      const auto what = operation_under_way(entry.name);
      if (!what) continue;
      const fs::path path = repositories.filename() / repository.name / entry.name;
      // The entry is named relative to the descriptor it was listed from, while `path`, relative
      // to the workspace, goes along only as part of the record.
      pass.record(store.take(folder.fd, entry.name,
                             {repository.name, path.string(),
                              std::string(*what) + " in the task's own repository of " + sanitize_utf8(repository.name),
                              {}}));
    }
  }
  return pass;
}

}  // namespace corvanite
