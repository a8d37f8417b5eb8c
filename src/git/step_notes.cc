#include "git/step_notes.h"

#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "git/commit_id.h"
#include "git/object_import.h"
#include "git/repository_turns.h"
#include "git/task_repository.h"
#include "git/worktree_record.h"
#include "git/worktree_steps.h"
#include "store/data_dir.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/path_form.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRebaseNote = "corvanite-rebase";
constexpr std::string_view kMergeNote = "corvanite-merge";
constexpr std::string_view kRemovalNote = "corvanite-removal";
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

Result<void> write_note(const fs::path& file, const nlohmann::json& note) {
  return write_file_atomically(file, note.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0644);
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
// that a git killed with an earlier run of the program left behind in the step that
// `note` notes.
void remove_lock_left_by_a_kill(const GitPlace& place, const std::string& lock, const fs::path& note) {
  const auto path = run_git(place, {"rev-parse", "--git-path", lock});
  if (!path) return;
  const fs::path file = fs::path(*path).is_absolute() ? fs::path(*path) : place.folder() / *path;
  // A lock older than this process is one that no git of this run holds; one older
  // than the note too was there before the step began: another git's of the user's
  // (a commit waiting for its message), which stays.
  std::error_code ignored;
  if (!fs::is_regular_file(fs::symlink_status(file, ignored)) || !changed_before_this_process(file)) return;
  std::error_code lock_error;
  std::error_code note_error;
  const auto lock_time = fs::last_write_time(file, lock_error);
  const auto note_time = fs::last_write_time(note, note_error);
  if (lock_error || note_error || lock_time < note_time) return;
  fs::remove(file, ignored);
}

std::optional<fs::path> common_folder(const fs::path& repository) { return repository_common_folder(repository); }

// The commit that `name` names; empty when it names none.
std::string commit_of(const GitPlace& place, const std::string& name) {
  const auto id = run_git(place, {"rev-parse", "--verify", "--quiet", "--end-of-options", name + "^{commit}"});
  return id && is_full_object_id(*id) ? *id : std::string();
}

std::string merge_base_of(const GitPlace& place, const std::string& one, const std::string& other) {
  if (!is_full_object_id(one) || !is_full_object_id(other)) return {};
  const auto base = run_git(place, {"merge-base", "--end-of-options", one, other});
  return base && is_full_object_id(*base) ? *base : std::string();
}

// The branch HEAD is on (refs/heads/ left off); empty when HEAD is detached.
std::string checked_out_branch(const GitPlace& place) {
  constexpr std::string_view kHeads = "refs/heads/";
  const auto ref = run_git(place, {"symbolic-ref", "--quiet", "HEAD"});
  return ref && ref->starts_with(kHeads) ? ref->substr(kHeads.size()) : std::string();
}

bool is_clean(const GitPlace& place) {
  const auto status = run_git(place, {"status", "--porcelain"});
  return status && status->empty();
}

// The paths in which the tree of `target` differs from that of any of `others`: all
// that a step of git's moving between those commits can have written.
std::set<std::string> paths_differing(const GitPlace& place, const std::string& target,
                                      const std::vector<std::string>& others) {
  std::set<std::string> paths;
  for (const std::string& other : others) {
    if (!is_full_object_id(other) || other == target) continue;
    const auto listing =
        run_git(place, {"diff-tree", "-r", "-z", "--name-only", "--no-renames", target, other}, {.trim_output = false});
    if (!listing) continue;
    for (const std::string_view path : split_non_empty(*listing, '\0')) paths.emplace(path);
  }
  return paths;
}

// Puts the index entries and the files at `touched` paths back as HEAD has them (those
// HEAD does not hold removed); every other path stays as it is, in the index too. The
// caller has pointed HEAD at the commit the place was clean at.
Result<void> put_back_files(const GitPlace& place, const std::set<std::string>& touched) {
  if (touched.empty()) return {};
  std::string paths;  // NUL-separated
  for (const std::string& path : touched) paths += path + '\0';
  CORVANITE_TRY(run_git(place, {"reset", "-q", "--pathspec-from-file=-", "--pathspec-file-nul"},
                        {.literal_pathspecs = true, .input = paths}));
  const std::string listing = CORVANITE_TRY(run_git(
      place, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--no-renames", "--ignore-submodules=all"},
      {.trim_output = false}));
  std::vector<std::string> clean = {"clean", "-f", "-q", "--"};
  std::string restore;  // NUL-separated, for checkout-index
  for (const std::string_view entry : split_non_empty(listing, '\0')) {
    if (entry.size() < 4) continue;
    const std::string path(entry.substr(3));
    if (!touched.contains(path)) continue;
    if (entry.starts_with("??")) {
      clean.push_back(path);
    } else {
      restore += path + '\0';
    }
  }
  if (clean.size() > 4) CORVANITE_TRY(run_git(place, clean, {.literal_pathspecs = true}));
  if (!restore.empty()) CORVANITE_TRY(run_git(place, {"checkout-index", "-f", "-q", "-z", "--stdin"}, {.input = restore}));
  return {};
}

bool rebase_in_progress(const WorktreeRecord& worktree) {
  std::error_code missing;
  return fs::exists(worktree.git_dir / "rebase-merge", missing) || fs::exists(worktree.git_dir / "rebase-apply", missing);
}

// Every path the rebase the note tells of could have written: where the tip's tree
// differs from those git moved the worktree between (the base it went onto, as
// noted and as git's state names it, and where HEAD is now) and from the commit the
// branch and its base part at. Read before git's state is cleared.
std::set<std::string> rebase_paths(const WorktreeRecord& worktree, const nlohmann::json& note) {
  const std::string tip = member(note, "tip");
  std::vector<std::string> others = {member(note, "onto"), commit_of(worktree, "HEAD")};
  if (const auto onto = read_small_regular_file(worktree.git_dir / "rebase-merge" / "onto", 256)) {
    others.emplace_back(trim_white_space(*onto));
  }
  others.push_back(merge_base_of(worktree, tip, member(note, "onto")));
  return is_full_object_id(tip) ? paths_differing(worktree, tip, others) : std::set<std::string>();
}

// The worktree of a rebase cut short, put back by force: git's rebase state dropped,
// the branch checked out at the noted tip, and its index and files as the tip has
// them at every path the rebase could have written.
Result<void> put_back_rebase(const WorktreeRecord& worktree, const nlohmann::json& note,
                             const std::set<std::string>& touched) {
  const std::string branch = member(note, "branch");
  const std::string tip = member(note, "tip");
  if (branch.empty() || !is_full_object_id(tip)) {
    return std::unexpected(Error::git("its note does not say what it was before"));
  }
  if (rebase_in_progress(worktree)) CORVANITE_TRY(run_git(worktree, {"rebase", "--quit"}));
  CORVANITE_TRY(run_git(worktree, {"update-ref", "-m", "corvanite: a rebase cut short, undone", "--end-of-options",
                                   "refs/heads/" + branch, tip}));
  CORVANITE_TRY(run_git(worktree, {"symbolic-ref", "HEAD", "refs/heads/" + branch}));
  return put_back_files(worktree, touched);
}

// Where the program had switched the main repository away from for a merge: the
// branch, or the detached commit.
struct PreviousCheckout {
  std::string branch;  // empty: HEAD was detached at `commit`
  std::string commit;
};

// The main repository put back by force on what it had before the program switched
// it to the base: HEAD there, and the index and files as that commit has them at
// every path the switch, the merge or the switch back could have written.
Result<void> put_back_switch(const GitPlace& checkout, const PreviousCheckout& previous,
                             const std::vector<std::string>& others) {
  if (!previous.branch.empty()) {
    CORVANITE_TRY(run_git(checkout, {"symbolic-ref", "HEAD", "refs/heads/" + previous.branch}));
  } else {
    CORVANITE_TRY(run_git(checkout, {"update-ref", "--no-deref", "-m", "corvanite: a switch cut short, undone",
                                     "HEAD", previous.commit}));
  }
  return put_back_files(checkout, paths_differing(checkout, previous.commit, others));
}

Error cannot_put_back(const fs::path& checkout, const Error& why) {
  return Error::git("the program's merge in " + sanitize_utf8(checkout.string()) +
                    " was cut short and cannot be undone: " + why.message());
}

}  // namespace

Result<void> note_worktree_rebase(const WorktreeRecord& worktree, const std::string& branch, const std::string& tip,
                                  const std::string& onto) {
  return write_note(worktree.git_dir / kRebaseNote, {{"branch", branch}, {"tip", tip}, {"onto", onto}});
}

void clear_worktree_rebase_note(const WorktreeRecord& worktree) { remove_note(worktree.git_dir / kRebaseNote); }

Result<void> settle_worktree(const WorktreeRecord& worktree) {
  const fs::path file = worktree.git_dir / kRebaseNote;
  const auto note = read_note(file);
  if (!note) return {};
  remove_lock_left_by_a_kill(worktree, "index.lock", file);
  const std::string branch = member(*note, "branch");
  const bool in_progress = rebase_in_progress(worktree);
  if (branch.empty()) {
    // A note that says nothing: only git's own undo can be had.
    if (auto aborted = in_progress ? run_git(worktree, {"rebase", "--abort"}) : Result<std::string>(); !aborted) {
      return std::unexpected(Error::git("git refuses the worktree " + sanitize_utf8(worktree.folder.string()) +
                                        ": the program's rebase of it was cut short and cannot be undone: " +
                                        aborted.error().message()));
    }
  } else {
    // git's own undo first: it also puts back what git itself set aside. Where it
    // refuses, or HEAD is off the branch (a rebase cut short before git wrote its
    // state or after it detached HEAD), the worktree is put back by force. With the
    // branch still at the tip, what git's undo, or git's own clean-up of a failed
    // step, left of the files it wrote is put back; with the branch moved on, the
    // rebase went through and its files are whole.
    const std::set<std::string> touched = rebase_paths(worktree, *note);  // before the undo clears git's state
    const auto aborted = in_progress ? run_git(worktree, {"rebase", "--abort"}) : Result<std::string>();
    Result<void> put_back;
    if (!aborted || checked_out_branch(worktree) != branch) {
      put_back = put_back_rebase(worktree, *note, touched);
    } else if (commit_of(worktree, "HEAD") == member(*note, "tip")) {
      put_back = put_back_files(worktree, touched);
    }
    if (!put_back) {
      return std::unexpected(Error::git("git refuses the worktree " + sanitize_utf8(worktree.folder.string()) +
                                        ": the program's rebase of it was cut short and cannot be undone: " +
                                        (aborted ? "" : aborted.error().message() + "; ") + put_back.error().message()));
    }
  }
  remove_note(file);
  return {};
}

Result<void> note_checkout_merge(const fs::path& repository, const CheckoutMergeNote& note) {
  const auto common = common_folder(repository);
  if (!common) return std::unexpected(Error::git("the git folder of " + sanitize_utf8(repository.string()) + " cannot be found"));
  return write_note(*common / kMergeNote, {{"checkout", note.checkout.string()},
                                           {"branch", note.branch},
                                           {"tip", note.tip},
                                           {"base", note.base},
                                           {"baseHead", note.base_head},
                                           {"head", note.head},
                                           {"switched", note.switched},
                                           {"previousBranch", note.previous_branch},
                                           {"previousHead", note.previous_head}});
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
  std::error_code missing;
  if (checkout.empty() || !fs::is_directory(checkout, missing)) {
    remove_note(file);  // the checkout went, and with it what there was to undo
    return {};
  }
  const std::string tip = member(*note, "tip");
  const std::string base = member(*note, "base");
  const bool switched = note->value("switched", false);
  // A note of an earlier version names the base's commit only as the checkout's HEAD.
  std::string base_head = member(*note, "baseHead");
  if (base_head.empty() && !switched) base_head = member(*note, "head");
  remove_lock_left_by_a_kill(checkout, "index.lock", file);

  // git's merge of the task's commit: its state cleared where it had made the merge
  // commit, else aborted, by force where git's abort refuses.
  bool half_done = false;
  const auto merging = run_git(checkout, {"rev-parse", "--quiet", "--verify", "MERGE_HEAD"});
  if (merging && is_full_object_id(tip) && *merging == tip) {
    const auto second_parent = run_git(checkout, {"rev-parse", "--verify", "--quiet", "HEAD^2"});
    const bool made = second_parent && *second_parent == tip;
    if (auto settled = run_git(checkout, {"merge", made ? "--quit" : "--abort"}); !settled) {
      if (made) return std::unexpected(cannot_put_back(checkout, settled.error()));
      if (auto quit = run_git(checkout, {"merge", "--quit"}); !quit) return std::unexpected(cannot_put_back(checkout, quit.error()));
      half_done = true;
    }
  }

  const std::string on = checked_out_branch(checkout);
  const std::string base_now = commit_of(checkout, "refs/heads/" + base);
  // Every commit git's steps here moved the files between.
  const std::vector<std::string> others = {base_head, base_now, tip, merge_base_of(checkout, base_head, tip),
                                           member(*note, "previousHead"), commit_of(checkout, "HEAD")};
  if (switched) {
    const std::string previous_branch = member(*note, "previousBranch");
    PreviousCheckout previous{previous_branch, commit_of(checkout, "refs/heads/" + previous_branch)};
    if (previous_branch.empty() || previous.commit.empty()) previous = {"", member(*note, "previousHead")};
    const bool on_previous = previous.branch.empty() ? on.empty() && commit_of(checkout, "HEAD") == previous.commit
                                                     : on == previous.branch;
    // A checkout the user has moved on from since is theirs.
    if ((on == base || on_previous) && is_full_object_id(previous.commit)) {
      bool back = on_previous && !half_done && is_clean(checkout);
      if (!back && on == base && !half_done && is_clean(checkout)) {
        const auto switched_back =
            previous.branch.empty()
                ? run_git(checkout, {"switch", "--detach", "--end-of-options", previous.commit})
                : run_git(checkout, {"switch", "--end-of-options", previous.branch});
        back = switched_back && checked_out_branch(checkout) == previous.branch && is_clean(checkout);
      }
      if (!back) {
        if (auto put_back = put_back_switch(checkout, previous, others); !put_back) {
          return std::unexpected(cannot_put_back(checkout, put_back.error()));
        }
      }
    }
  } else if (on == base && is_full_object_id(base_head) && base_now == base_head) {
    // No merge commit: what git wrote of the merge before it was cut short (it notes
    // nothing of a merge without conflicts until it commits) goes.
    if (auto put_back = put_back_files(checkout, paths_differing(checkout, base_head, others)); !put_back) {
      return std::unexpected(cannot_put_back(checkout, put_back.error()));
    }
  }
  // Otherwise the base moved on from the merge's commits (by the user's own hand since):
  // what is there is theirs.
  remove_note(file);
  return {};
}

Result<void> note_worktree_removal(const WorktreeRecord& worktree) {
  return write_note(worktree.git_dir / kRemovalNote, {{"folder", worktree.folder.string()}});
}

bool worktree_removal_noted(const fs::path& record_dir) {
  std::error_code missing;
  return fs::exists(fs::symlink_status(record_dir / kRemovalNote, missing));
}

Result<void> finish_worktree_removal(const fs::path& repository, const fs::path& record_dir) {
  const auto note = read_note(record_dir / kRemovalNote);
  if (!note) return {};
  const fs::path folder = member(*note, "folder");
  // Only a task worktree is the program's to delete: one in the data folder's workspaces.
  const auto data = data_dir();
  if (!data || folder.empty() || !is_at_or_under(resolved_path(folder), resolved_path(*data / "workspaces")) ||
      resolved_path(folder) == resolved_path(*data / "workspaces")) {
    return std::unexpected(Error::git("the removal of the worktree " + sanitize_utf8(folder.string()) +
                                      " was cut short, and its note names no task worktree"));
  }
  std::error_code error;
  fs::remove_all(folder, error);
  if (error) {
    return std::unexpected(Error::git("the removal of the worktree " + sanitize_utf8(folder.string()) +
                                      " was cut short and cannot be finished: " + Error::io(error).message()));
  }
  // Its folder gone, the record is one git prunes.
  CORVANITE_TRY(run_git(repository, {"worktree", "prune"}));
  if (fs::exists(record_dir, error)) {
    return std::unexpected(Error::git("the removal of the worktree " + sanitize_utf8(folder.string()) +
                                      " was cut short, and git keeps its record"));
  }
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
  std::vector<fs::path> records;
  for (fs::directory_iterator record(*common / "worktrees", error), end; !error && record != end;
       record.increment(error)) {
    records.push_back(record->path());
  }
  for (const fs::path& record : records) {
    // The worktree is the folder whose ".git" the record's "gitdir" names.
    const auto gitdir = read_small_regular_file(record / "gitdir", kNoteLimit);
    const fs::path folder = gitdir ? fs::path(std::string(trim_white_space(*gitdir))).parent_path() : fs::path();
    if (worktree_removal_noted(record)) {
      const WorktreeStep step(folder);
      const RepositoryTurn turn(repository);
      if (auto finished = finish_worktree_removal(repository, record); !finished) {
        problems.push_back(finished.error().message());
      }
      continue;
    }
    if (folder.empty()) continue;
    const WorktreeStep step(folder);
    const auto worktree = find_worktree_record(repository, folder);
    if (!worktree) continue;  // not the worktree it was: the next open of it tells
    if (auto settled = settle_worktree(*worktree); !settled) problems.push_back(settled.error().message());
    if (auto renewed = renew_task_repository_settings(*worktree); !renewed) problems.push_back(renewed.error().message());
  }
  return problems;
}

}  // namespace corvanite
