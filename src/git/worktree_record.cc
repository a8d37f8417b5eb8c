/*
 * Matches a worktree folder with the record its repository keeps of it, by reading git's small
 * pointer files directly instead of running git. The search starts at the repository: its common
 * git folder is found first, then the record whose "gitdir" names the worktree, and only then is
 * the worktree's own ".git" checked against that record. The resulting WorktreeRecord is what the
 * later functions take to read the branch, judge the state or rewrite the ".git" file. Paths are
 * resolved before they are compared, and nothing is remembered between calls.
 */
#include "git/worktree_record.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "git/task_repository.h"
#include "util/file_io.h"
#include "util/path_form.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// git's one-line files ("gitdir", "commondir", HEAD, a worktree's ".git") are short.
constexpr std::size_t kPointerFileLimit = 64 * 1024;

// canonical fails on a path that does not exist, so a value from here named something on disk at
// that moment; a failure becomes none, not an exception.
std::optional<fs::path> existing_real(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  if (error) return std::nullopt;
  return real;
}

// The path a one-line file names, relative ones taken from `base`.
std::optional<fs::path> named_path(const fs::path& file, const fs::path& base) {
  const auto text = read_small_regular_file(file, kPointerFileLimit);
  if (!text) return std::nullopt;
  const fs::path named(std::string(trim_white_space(*text)));
  // Without this check an empty file would name `base` itself, since joining an empty path adds
  // nothing to it.
  if (named.empty()) return std::nullopt;
  return resolved_path(named.is_absolute() ? named : base / named);
}

// `why` goes into the message as it is, so callers sanitize any path they put in it; only the
// folder is sanitized here.
std::unexpected<Error> refused(const fs::path& folder, std::string_view why) {
  return std::unexpected(Error::git("git refuses the worktree " + sanitize_utf8(folder.string()) + ": " +
                                    std::string(why)));
}

// The record folders to look at: the one git names after the worktree's folder
// first, then every other.
std::vector<fs::path> record_candidates(const fs::path& records, const fs::path& folder) {
  // The first guess need not exist: its "gitdir" then cannot be read and the search moves on. The
  // others are needed because git picks another record name when two worktrees share a folder
  // name.
  std::vector<fs::path> candidates = {records / folder.filename()};
  std::error_code error;
  std::vector<fs::path> others;
  // An error ends the listing but keeps what was gathered, so a missing "worktrees" folder leaves
  // just the guess.
  for (fs::directory_iterator entry(records, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path() != candidates.front()) others.push_back(entry->path());
  }
  // Directory order is unspecified; sorting makes each search try the records in the same order.
  std::ranges::sort(others);
  candidates.insert(candidates.end(), others.begin(), others.end());
  return candidates;
}

}  // namespace

std::optional<fs::path> git_file_target(const fs::path& dot_git) {
  const auto text = read_small_regular_file(dot_git, kPointerFileLimit);
  if (!text) return std::nullopt;
  constexpr std::string_view kPrefix = "gitdir: ";
  const std::string_view line = trim_white_space(*text);
  // Trimming removes the usual final newline, so a newline still present means a second line, and
  // the file is refused. A bare "gitdir: " loses its last space in the trim and fails the prefix
  // test, so the path is never empty.
  if (!line.starts_with(kPrefix) || line.find('\n') != std::string_view::npos) return std::nullopt;
  const fs::path named(std::string(line.substr(kPrefix.size())));
  return resolved_path(named.is_absolute() ? named : dot_git.parent_path() / named);
}

std::optional<fs::path> repository_common_folder(const fs::path& repository) {
  const fs::path dot_git = repository / ".git";
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(dot_git, error))) return existing_real(dot_git);
  const auto folder = git_file_target(dot_git);
  if (!folder) return std::nullopt;
  // A linked checkout's git folder holds a "commondir" file that leads to the shared folder.
  // Without that file the named git folder is itself the common one.
  if (const auto common = named_path(*folder / "commondir", *folder)) return existing_real(*common);
  return existing_real(*folder);
}

Result<WorktreeRecord> find_worktree_record(const fs::path& repository, const fs::path& folder) {
  const auto common = repository_common_folder(repository);
  if (!common) return refused(folder, "the git folder of " + sanitize_utf8(repository.string()) + " cannot be found");
  const fs::path real_folder = resolved_path(folder);
  const fs::path wanted = real_folder / ".git";
  for (const fs::path& candidate : record_candidates(*common / "worktrees", real_folder)) {
    // An unreadable "gitdir" gives none, which never equals `wanted`, so a broken record is
    // skipped like a foreign one.
    if (named_path(candidate / "gitdir", candidate) != wanted) continue;
    // A record whose common folder is another repository's is none of this one's.
    if (const auto named_common = named_path(candidate / "commondir", candidate);
        !named_common || existing_real(*named_common) != common) {
      continue;
    }
    WorktreeRecord record{real_folder, resolved_path(candidate), *common, repository};
    // The repository's side has matched; now the worktree's side must agree. A mismatch here ends
    // the search with an error and does not try the next candidate.
    const auto target = worktree_git_target(record);
    if (!target) {
      return refused(folder, "its .git does not name the repository's record of it (" +
                                 sanitize_utf8(record.git_dir.string()) +
                                 "); `git worktree repair` in the repository writes it anew");
    }
    return record;
  }
  return refused(folder, sanitize_utf8(repository.string()) + " keeps no record of it");
}

std::optional<fs::path> worktree_git_target(const WorktreeRecord& worktree) {
  const auto target = git_file_target(worktree.folder / ".git");
  if (!target) return std::nullopt;
  if (*target == worktree.git_dir || *target == resolved_path(task_repository_folder(worktree.folder))) {
    return target;
  }
  return std::nullopt;
}

Result<void> point_worktree_git_at(const WorktreeRecord& worktree, const fs::path& git_folder) {
  const fs::path dot_git = worktree.folder / ".git";
  std::error_code error;
  // A folder put where the file was is the agent's: it cannot be told apart from work.
  if (fs::is_directory(fs::symlink_status(dot_git, error))) {
    return refused(worktree.folder, "its .git is a folder, not the file that names the repository's record");
  }
  // The text has the form git_file_target reads back. The path is written as given, so a relative
  // one would be taken from the worktree folder.
  return write_file_atomically(dot_git, "gitdir: " + git_folder.string() + "\n", 0644);
}

std::optional<std::string> record_branch(const WorktreeRecord& worktree) {
  const auto head = read_small_regular_file(worktree.git_dir / "HEAD", kPointerFileLimit);
  if (!head) return std::nullopt;
  constexpr std::string_view kPrefix = "ref: refs/heads/";
  const std::string_view line = trim_white_space(*head);
  // "ref: refs/heads/corvanite/x" gives "corvanite/x", while a bare commit hash lacks the prefix
  // and gives none. The prefix ends in a slash, which trimming leaves, so an empty branch name
  // needs its own test.
  if (!line.starts_with(kPrefix) || line.size() == kPrefix.size()) return std::nullopt;
  return std::string(line.substr(kPrefix.size()));
}

std::optional<std::string> worktree_state_problem(const WorktreeRecord& worktree,
                                                  std::optional<std::string_view> branch) {
  static constexpr std::pair<std::string_view, std::string_view> kInProgress[] = {
      {"rebase-merge", "a rebase"}, {"rebase-apply", "a rebase"}, {"MERGE_HEAD", "a merge"},
      {"CHERRY_PICK_HEAD", "a cherry-pick"}, {"REVERT_HEAD", "a revert"}, {"BISECT_LOG", "a bisect"}};
  // These come before the branch check because a rebase detaches HEAD: asked the other way round,
  // a worktree in mid-rebase would be reported as merely detached. Some of the names are folders
  // and some are files, so only existence is tested.
  for (const auto& [file, what] : kInProgress) {
    std::error_code missing;
    if (fs::exists(fs::symlink_status(worktree.git_dir / file, missing))) {
      return "has " + std::string(what) + " in progress";
    }
  }
  const auto checked_out = record_branch(worktree);
  if (!checked_out) return "has a detached HEAD";
  // With no `branch` given, any checked-out branch passes.
  if (branch && *checked_out != *branch) {
    return "has the branch " + sanitize_utf8(*checked_out) + " checked out instead of " + std::string(*branch);
  }
  return std::nullopt;
}

std::string unsettled_worktree_text(const WorktreeRecord& worktree, std::string_view state) {
  return "the worktree " + sanitize_utf8(worktree.folder.string()) + " " + std::string(state) +
         ": finish or undo that there first";
}

}  // namespace corvanite
