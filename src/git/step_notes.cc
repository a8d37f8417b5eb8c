#include "git/step_notes.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "git/commit_id.h"
#include "git/object_import.h"
#include "git/repository_turns.h"
#include "git/task_repository.h"
#include "git/worktree_record.h"
#include "git/worktree_steps.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRebaseNote = "corvanite-rebase";
constexpr std::string_view kMergeNote = "corvanite-merge";
// A note names a few commits, a branch and a path.
constexpr std::size_t kNoteLimit = 256 * 1024;

std::optional<nlohmann::json> read_note(const fs::path& file) {
  std::error_code missing;
  if (!fs::exists(fs::symlink_status(file, missing))) return std::nullopt;
  const auto text = read_small_regular_file(file, kNoteLimit);
  if (!text) return nlohmann::json::object();  // unreadable: settled as a note that says nothing
  auto note = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  return note.is_object() ? note : nlohmann::json::object();
}

std::string member(const nlohmann::json& note, const char* name) {
  const auto found = note.find(name);
  return found != note.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void remove_note(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Removes a lock file of `place`'s git folder (`git rev-parse --git-path` names it)
// that a git killed with an earlier run of the program left behind.
void remove_lock_left_by_a_kill(const GitPlace& place, const std::string& lock) {
  const auto path = run_git(place, {"rev-parse", "--git-path", lock});
  if (!path) return;
  const fs::path file = fs::path(*path).is_absolute() ? fs::path(*path) : place.folder() / *path;
  // A lock older than this process is one a git of an earlier run left when it was
  // killed, and no git of this run holds it.
  std::error_code ignored;
  if (!fs::is_regular_file(fs::symlink_status(file, ignored)) || !changed_before_this_process(file)) return;
  fs::remove(file, ignored);
}

std::optional<fs::path> common_folder(const fs::path& repository) { return repository_common_folder(repository); }

}  // namespace

Result<void> note_worktree_rebase(const WorktreeRecord& worktree, const std::string& branch, const std::string& tip) {
  const nlohmann::json note = {{"branch", branch}, {"tip", tip}};
  return write_file_atomically(worktree.git_dir / kRebaseNote, note.dump(), 0644);
}

void clear_worktree_rebase_note(const WorktreeRecord& worktree) { remove_note(worktree.git_dir / kRebaseNote); }

Result<void> settle_worktree(const WorktreeRecord& worktree) {
  const fs::path file = worktree.git_dir / kRebaseNote;
  if (!read_note(file)) return {};
  std::error_code missing;
  const bool rebasing = fs::exists(worktree.git_dir / "rebase-merge", missing) ||
                        fs::exists(worktree.git_dir / "rebase-apply", missing);
  if (rebasing) {
    remove_lock_left_by_a_kill(worktree, "index.lock");
    if (auto aborted = run_git(worktree, {"rebase", "--abort"}); !aborted) {
      return std::unexpected(Error::git("git refuses the worktree " + sanitize_utf8(worktree.folder.string()) +
                                        ": the program's rebase of it was cut short and cannot be undone: " +
                                        aborted.error().message()));
    }
  }
  remove_note(file);
  return {};
}

Result<void> note_checkout_merge(const fs::path& repository, const CheckoutMergeNote& note) {
  const auto common = common_folder(repository);
  if (!common) return std::unexpected(Error::git("the git folder of " + sanitize_utf8(repository.string()) + " cannot be found"));
  const nlohmann::json text = {{"checkout", note.checkout.string()}, {"branch", note.branch},
                               {"tip", note.tip},                     {"base", note.base},
                               {"head", note.head},                   {"switched", note.switched},
                               {"previousBranch", note.previous_branch}, {"previousHead", note.previous_head}};
  return write_file_atomically(*common / kMergeNote, text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                               0644);
}

void clear_checkout_merge_note(const fs::path& repository) {
  if (const auto common = common_folder(repository)) remove_note(*common / kMergeNote);
}

Result<void> settle_checkout(const fs::path& repository) {
  const auto common = common_folder(repository);
  if (!common) return {};
  const fs::path file = *common / kMergeNote;
  const auto note = read_note(file);
  if (!note) return {};
  const fs::path checkout = member(*note, "checkout");
  const std::string tip = member(*note, "tip");
  std::error_code missing;
  if (!checkout.empty() && fs::is_directory(checkout, missing)) {
    const auto merging = run_git(checkout, {"rev-parse", "--quiet", "--verify", "MERGE_HEAD"});
    if (merging && is_full_object_id(tip) && *merging == tip) {
      remove_lock_left_by_a_kill(checkout, "index.lock");
      // git had made the merge commit and not yet cleared its state: the merge stays.
      const auto second_parent = run_git(checkout, {"rev-parse", "--verify", "--quiet", "HEAD^2"});
      const bool made = second_parent && *second_parent == tip;
      if (auto settled = run_git(checkout, {"merge", made ? "--quit" : "--abort"}); !settled) {
        return std::unexpected(Error::git("the program's merge in " + sanitize_utf8(checkout.string()) +
                                          " was cut short and cannot be undone: " + settled.error().message()));
      }
    }
    const bool switched = note->value("switched", false);
    const auto on = run_git(checkout, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    const auto status = run_git(checkout, {"status", "--porcelain"});
    // Only a checkout still as the program left it goes back: clean, on the base.
    if (switched && on && *on == member(*note, "base") && status && status->empty()) {
      const std::string previous = member(*note, "previousBranch");
      const std::string previous_head = member(*note, "previousHead");
      if (!previous.empty()) {
        (void)run_git(checkout, {"switch", "--end-of-options", previous});  // a branch since deleted stays on the base
      } else if (is_full_object_id(previous_head)) {
        (void)run_git(checkout, {"switch", "--detach", "--end-of-options", previous_head});
      }
    }
  }
  remove_note(file);
  return {};
}

std::vector<std::string> settle_repository(const fs::path& repository) {
  std::vector<std::string> problems;
  const auto common = common_folder(repository);
  if (!common) return problems;
  {
    const RepositoryTurn turn(repository);
    if (auto settled = settle_checkout(repository); !settled) problems.push_back(settled.error().message());
  }
  sweep_left_quarantines(*common / "objects");
  std::error_code error;
  for (fs::directory_iterator record(*common / "worktrees", error), end; !error && record != end;
       record.increment(error)) {
    // The worktree is the folder whose ".git" the record's "gitdir" names.
    const auto gitdir = read_small_regular_file(record->path() / "gitdir", kNoteLimit);
    if (!gitdir) continue;
    const fs::path folder = fs::path(std::string(trim_white_space(*gitdir))).parent_path();
    const WorktreeStep step(folder);
    const auto worktree = find_worktree_record(repository, folder);
    if (!worktree) continue;  // not the worktree it was: the next open of it tells
    if (auto settled = settle_worktree(*worktree); !settled) problems.push_back(settled.error().message());
    if (auto renewed = renew_task_repository_settings(*worktree); !renewed) problems.push_back(renewed.error().message());
  }
  return problems;
}

}  // namespace corvanite
