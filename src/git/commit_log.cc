#include "git/commit_log.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "git/commit_id.h"
#include "git/git_runner.h"
#include "git/repo_queries.h"
#include "util/text.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// What git diffs a commit against when it has no parent.
constexpr std::string_view kEmptyTree = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
constexpr char kUnitSeparator = '\x1f';
constexpr char kRecordSeparator = '\x1e';

// Every piece between separators, empty ones included.
std::vector<std::string_view> split_fields(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string field(const std::vector<std::string_view>& fields, std::size_t index) {
  return index < fields.size() ? std::string(fields[index]) : std::string();
}

// One entry of `diff --name-status -z`: a rename or copy names the old path too.
struct NameStatusEntry {
  std::string status;  // the status letter, without the similarity score
  std::string path;    // the new path
  std::optional<std::string> old_path;
};

std::vector<NameStatusEntry> parse_name_status(std::string_view listing) {
  const std::vector<std::string_view> tokens = split_non_empty(listing, '\0');
  std::vector<NameStatusEntry> entries;
  for (std::size_t i = 0; i < tokens.size();) {
    const std::string_view status = trim_white_space(tokens[i++]);
    const bool two_paths = status.starts_with('R') || status.starts_with('C');
    const std::size_t paths = two_paths ? 2 : 1;
    if (i + paths > tokens.size()) break;
    NameStatusEntry entry{std::string(status.substr(0, 1)), std::string(tokens[i + paths - 1]),
                          std::nullopt};
    if (two_paths) entry.old_path = std::string(tokens[i]);
    i += paths;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The changed files between `revisions` (one: against the working tree), each
// with its own diff; a rename's diff is taken over both of its paths.
StoreResult<std::vector<FileChange>> changed_files(const fs::path& folder,
                                                   const std::vector<std::string>& revisions) {
  std::vector<std::string> listing_args = {"diff", "--no-color", "--name-status", "-z",
                                           "--end-of-options"};
  listing_args.insert(listing_args.end(), revisions.begin(), revisions.end());
  const std::string listing = CORVANITE_TRY(run_git(folder, listing_args, {.trim_output = false}));

  std::vector<FileChange> files;
  for (NameStatusEntry& entry : parse_name_status(listing)) {
    // Unusual names stay readable in the diff's headers.
    std::vector<std::string> diff_args = {"-c", "core.quotePath=false", "diff", "--no-color",
                                          "--no-ext-diff", "--end-of-options"};
    diff_args.insert(diff_args.end(), revisions.begin(), revisions.end());
    diff_args.push_back("--");
    if (entry.old_path) diff_args.push_back(*entry.old_path);
    diff_args.push_back(entry.path);
    auto diff = run_git(folder, diff_args, {.literal_pathspecs = true});
    files.push_back({std::move(entry.path), std::move(entry.status),
                     diff ? std::move(*diff) : std::string()});
  }
  return files;
}

// A signed decimal number of seconds with an optional sign, as milliseconds;
// 0 when it is no number or out of range.
std::int64_t seconds_to_millis(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (seconds > kLimit || seconds < -kLimit) return 0;
  return seconds * 1000;
}

std::vector<std::string> files_of_commit(const fs::path& folder, const std::string& sha) {
  std::vector<std::string> files;
  auto listing = run_git(folder, {"show", "--no-color", "--name-only", "-z", "--pretty=format:",
                                  "--end-of-options", sha},
                         {.trim_output = false});
  if (!listing) return files;
  for (const std::string_view path : split_non_empty(*listing, '\0')) files.emplace_back(path);
  return files;
}

}  // namespace

std::string merge_base(const fs::path& folder, const std::string& base) {
  auto found = run_git(folder, {"merge-base", "--end-of-options", base, "HEAD"});
  return found ? *found : base;
}

RepoCommits list_branch_commits(const fs::path& worktree, std::string repo, std::string branch,
                                std::string base) {
  RepoCommits result{std::move(repo), std::move(branch), std::move(base), {}, false};
  auto log = run_git(worktree, {"log", "--pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%aI%x1f%ar",
                                "--end-of-options", merge_base(worktree, result.base) + "..HEAD"});
  if (log) {
    std::string_view text = *log;
    for (std::string_view line : split_non_empty(text, '\n')) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      const auto fields = split_fields(line, kUnitSeparator);
      if (fields[0].empty()) continue;
      result.commits.push_back({field(fields, 0), field(fields, 1), field(fields, 2),
                                field(fields, 3), field(fields, 4), field(fields, 5)});
    }
  }
  result.has_uncommitted = has_uncommitted_changes(worktree);
  return result;
}

StoreResult<RepoReview> worktree_changes(const fs::path& worktree, std::string repo,
                                         std::string branch, std::string base) {
  auto files = CORVANITE_TRY(changed_files(worktree, {merge_base(worktree, base)}));
  const bool has_changes = !files.empty();
  return RepoReview{std::move(repo), std::move(branch), std::move(base), has_changes,
                    std::move(files)};
}

StoreResult<std::vector<FileChange>> commit_changes(const fs::path& worktree,
                                                    const std::string& sha) {
  CORVANITE_TRY(validate_commit_id(sha));
  const std::string parent_spec = sha + "^";
  const bool has_parent =
      run_git(worktree, {"rev-parse", "--verify", "--quiet", "--end-of-options", parent_spec})
          .has_value();
  return changed_files(worktree, {has_parent ? parent_spec : std::string(kEmptyTree), sha});
}

std::vector<CommitRecord> commits_with_files(const fs::path& folder, const std::string& repo,
                                             const std::string& base) {
  std::vector<CommitRecord> commits;
  auto log = run_git(folder, {"log", "--reverse", "--pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%ct%x1e",
                              "--end-of-options", merge_base(folder, base) + "..HEAD"});
  if (!log) return commits;
  for (const std::string_view raw : split_non_empty(*log, kRecordSeparator)) {
    const std::string_view record = trim_white_space(raw);
    if (record.empty()) continue;
    const auto fields = split_fields(record, kUnitSeparator);
    const std::string sha(trim_white_space(fields[0]));
    if (sha.empty()) continue;
    const std::string_view seconds = fields.size() > 4 ? trim_white_space(fields[4]) : "0";
    commits.push_back({repo, sha, field(fields, 1), field(fields, 2), field(fields, 3),
                       files_of_commit(folder, sha), seconds_to_millis(seconds)});
  }
  return commits;
}

}  // namespace corvanite
