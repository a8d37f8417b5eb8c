// Where the program keeps what it took out of a task's workspace so that no git
// finds it there (a repository an agent made in a worktree, a git operation it left
// half done in its task's own repository): the task's own folder of them,
// <data>/workspaces/.corvanite-put-aside/<task id>/, beside the workspaces (so that a
// move there is a rename on the same disk) and outside every sandbox's grants. Each
// entry is moved there whole, never through a link, under a name made of its path
// below the workspace ("app%2Fvendor%2Flib%2F.git"), with a note of what it was;
// nothing there is ever removed by the program. Which entries the task's history has
// already told of is noted too. Safe from any thread; one task's store is used by
// one thread at a time (the session's end and its recovery are one at a time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/review_records.h"
#include "util/error.h"
#include "util/file_io.h"

namespace corvanite {

struct PutAsideEntry {
  std::string worktree;  // the name of the worktree it came from (its folder in the workspace)
  std::string path;      // where it lay, below the workspace ("app/vendor/lib/.git")
  std::string what;      // what it was, as the review and the task's history say
  std::filesystem::path stored;  // where it is now

  bool operator==(const PutAsideEntry&) const = default;
};

// What one pass that puts entries aside did.
struct PutAsidePass {
  std::vector<PutAsideEntry> moved;
  std::vector<std::string> failures;  // one text per entry that could not be put aside, and a walk cut short

  void add(PutAsidePass other);
  // An entry moved (none: it was gone before it could be), or why it was not.
  void record(Result<std::optional<PutAsideEntry>> taken);
};

// One task's store, open for moving entries in.
class PutAsideStore {
 public:
  // Makes the task's folder when it is missing. Io error when it cannot be made.
  static Result<PutAsideStore> open(std::string_view task_id);

  // Moves the entry `name` of the folder open as `folder` (never following it when it
  // is a link) into the store; `entry` says where it lay and what it was, and comes
  // back with where it is now. The note is written before the move, so an entry moved
  // is always told of. None when nothing is there any more (it went since it was
  // seen); Io error, naming the path, when the move fails, the entry then staying
  // where it was.
  Result<std::optional<PutAsideEntry>> take(int folder, const std::string& name, PutAsideEntry entry);

 private:
  PutAsideStore(std::filesystem::path folder, UniqueFd kept) : folder_(std::move(folder)), kept_(std::move(kept)) {}
  std::filesystem::path folder_;
  UniqueFd kept_;  // the folder of the entries
};

// The entries of the task's store, in the order of their names: the first `limit`
// of them, and in `count` (when given) how many there are.
std::vector<PutAsideEntry> put_aside_entries(std::string_view task_id, std::size_t limit = SIZE_MAX,
                                             std::size_t* count = nullptr);

// What of them the task's history has not yet told of: each by its name in the store,
// and the first of them (as many as a history line names) read.
struct PutAsideNews {
  std::vector<std::string> names;
  std::vector<PutAsideEntry> first;
};
PutAsideNews unannounced_put_aside(std::string_view task_id);

// Notes that the task's history now tells of the entries of these names.
Result<void> note_put_aside_announced(std::string_view task_id, const std::vector<std::string>& names);

// Adds to each repository's review what was put aside of its worktree; what lay
// elsewhere in the workspace goes with the first.
void show_put_aside(std::string_view task_id, std::vector<RepoReview>& reviews);

// The task's history line for them: what each was, where it lay and where it is now,
// for the first of them, and how many more there are.
std::string put_aside_note(const PutAsideNews& news);

}  // namespace corvanite
