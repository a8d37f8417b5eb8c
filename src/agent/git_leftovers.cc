#include "agent/git_leftovers.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "git/nested_git.h"
#include "git/operation_state.h"
#include "git/repo_queries.h"
#include "git/task_branch.h"
#include "git/worktree_record.h"
#include "store/system_events.h"
#include "util/clock.h"
#include "util/uuid.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

bool is_plain_file(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The names of the workspace's folders whose ".git" is the program's: those of the
// repositories' worktrees; without them, every folder of the workspace whose ".git"
// is a plain file, as every worktree's is.
std::set<std::string> worktree_names(const fs::path& workspace, std::span<const std::string> repositories) {
  std::set<std::string> names;
  for (const std::string& repository : repositories) names.insert(repo_folder_name(repository));
  if (!repositories.empty()) return names;
  std::error_code error;
  for (fs::directory_iterator entry(workspace, error), end; !error && entry != end; entry.increment(error)) {
    if (is_plain_file(entry->path() / ".git")) names.insert(entry->path().filename().string());
  }
  return names;
}

}  // namespace

PutAsidePass put_aside_git_leftovers(std::string_view task_id, const fs::path& workspace,
                                     std::span<const std::string> repositories, GitLeftovers what) {
  PutAsidePass pass;
  auto store = PutAsideStore::open(task_id);
  if (!store) {
    pass.failures.push_back("the put-aside folder cannot be made: " + store.error().message());
  } else {
    const CheckedOutFolder checked_out = [&](const std::string& worktree, const fs::path& folder) {
      const auto repository = std::ranges::find_if(
          repositories, [&](const std::string& path) { return repo_folder_name(path) == worktree; });
      if (repository == repositories.end()) return false;
      const auto record = find_worktree_record(*repository, task_worktree_folder(workspace, *repository));
      return record && folder_as_checked_out(*record, base_branch(*repository), folder);
    };
    if (what.repositories) {
      pass.add(put_aside_nested_git(*store, workspace, worktree_names(workspace, repositories), checked_out));
    }
    if (what.operations) pass.add(put_aside_operation_state(*store, workspace));
  }
  for (const std::string& failure : pass.failures) {
    write_warning_line("put-aside warning (task " + std::string(task_id) + "): " + failure);
  }
  return pass;
}

void announce_put_aside(Guarded<StoreCache>& db, const std::string& project_id, const std::string& task_id) {
  const std::vector<PutAsideEntry> entries = unannounced_put_aside(task_id);
  if (entries.empty()) return;
  auto told = record_system_events(db, project_id, task_id,
                                   {CommentAdded{new_uuid(), put_aside_note(entries), std::nullopt}}, now_millis());
  // Noted after the line: a kill between the two tells of them once more, never not at all.
  if (told) told = note_put_aside_announced(task_id, entries);
  if (!told) write_warning_line("put-aside warning (task " + task_id + "): " + told.error().message());
}

}  // namespace corvanite
