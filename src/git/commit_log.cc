#include "git/commit_log.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <future>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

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

std::vector<std::string> diff_arguments(std::initializer_list<std::string> options,
                                        const std::vector<std::string>& revisions) {
  std::vector<std::string> arguments = {"diff"};
  arguments.insert(arguments.end(), options);
  arguments.push_back("--end-of-options");
  arguments.insert(arguments.end(), revisions.begin(), revisions.end());
  return arguments;
}

// The changed files between `revisions` (one: against the working tree), listed by
// one git call and each diffed by one more; a rename's diff is taken over both of its
// paths. What the review falls back on when the single diff below cannot be split.
Result<std::vector<FileChange>> changed_files_one_by_one(const GitPlace& folder,
                                                         const std::vector<std::string>& revisions) {
  std::vector<std::string> listing_args = {"diff", "--name-status", "-z", "--end-of-options"};
  listing_args.insert(listing_args.end(), revisions.begin(), revisions.end());
  const std::string listing = CORVANITE_TRY(run_git(folder, listing_args, {.trim_output = false}));

  std::vector<FileChange> files;
  for (NameStatusEntry& entry : parse_name_status(listing)) {
    std::vector<std::string> diff_args = diff_arguments({}, revisions);
    diff_args.push_back("--");
    if (entry.old_path) diff_args.push_back(*entry.old_path);
    diff_args.push_back(entry.path);
    auto diff = run_git(folder, diff_args, {.literal_pathspecs = true});
    files.push_back({std::move(entry.path), std::move(entry.status),
                     diff ? std::move(*diff) : std::string()});
  }
  return files;
}

// One entry of the raw listing that `--patch-with-raw -z` puts before the patch, and
// how many file sections of the patch are its: two for a change of file type (a file
// that became a link, say), which git shows as a deletion and a creation.
struct RawEntry {
  NameStatusEntry change;
  std::size_t sections = 1;
};

constexpr unsigned kFileTypeBits = 0170000;

// The raw entries and where the patch after them begins; none when the text is not
// of that form.
std::optional<std::pair<std::vector<RawEntry>, std::size_t>> parse_raw_listing(std::string_view out) {
  std::vector<RawEntry> entries;
  std::size_t at = 0;
  const auto next_token = [&]() -> std::optional<std::string_view> {
    const std::size_t end = out.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view token = out.substr(at, end - at);
    at = end + 1;
    return token;
  };
  while (at < out.size() && out[at] == ':') {
    // ":<old mode> <new mode> <old id> <new id> <status>"
    const auto head = next_token();
    if (!head) return std::nullopt;
    const std::vector<std::string_view> fields = split_non_empty(head->substr(1), ' ');
    if (fields.size() != 5) return std::nullopt;
    unsigned old_mode = 0, new_mode = 0;
    std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), old_mode, 8);
    std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), new_mode, 8);
    const std::string_view status = fields[4];
    const bool two_paths = status.starts_with('R') || status.starts_with('C');
    RawEntry entry{{std::string(status.substr(0, 1)), {}, std::nullopt}};
    const auto first = next_token();
    if (!first) return std::nullopt;
    if (two_paths) {
      const auto second = next_token();
      if (!second) return std::nullopt;
      entry.change.old_path = std::string(*first);
      entry.change.path = std::string(*second);
    } else {
      entry.change.path = std::string(*first);
    }
    const bool type_changed =
        old_mode != 0 && new_mode != 0 && (old_mode & kFileTypeBits) != (new_mode & kFileTypeBits);
    entry.sections = type_changed ? 2 : 1;
    entries.push_back(std::move(entry));
  }
  // One NUL stands between the listing and the patch.
  if (at < out.size() && out[at++] != '\0') return std::nullopt;
  return std::pair{std::move(entries), at};
}

// Where each file's section of a patch begins: at a line that starts a file's diff.
std::vector<std::size_t> patch_section_starts(std::string_view patch) {
  static constexpr std::string_view kHeads[] = {"diff --git ", "diff --cc ", "diff --combined ", "* Unmerged path "};
  std::vector<std::size_t> starts;
  for (std::size_t line = 0; line < patch.size();) {
    const std::string_view rest = patch.substr(line);
    if (std::ranges::any_of(kHeads, [&](std::string_view head) { return rest.starts_with(head); })) {
      starts.push_back(line);
    }
    const std::size_t end = patch.find('\n', line);
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return starts;
}

// The changed files between `revisions` with their diffs from one git call: the raw
// listing and the whole patch together, the patch split into each file's sections in
// the listing's order. None when git fails or the patch does not split into exactly
// the sections the listing calls for; each diff reads as git prints it for that file
// alone, trimmed.
std::optional<std::vector<FileChange>> changed_files_in_one_diff(const GitPlace& folder,
                                                                 const std::vector<std::string>& revisions) {
  const auto out = run_git(folder, diff_arguments({"--patch-with-raw", "-z"}, revisions), {.trim_output = false});
  if (!out) return std::nullopt;
  auto listing = parse_raw_listing(*out);
  if (!listing) return std::nullopt;
  auto& [entries, patch_start] = *listing;
  const std::string_view patch = std::string_view(*out).substr(patch_start);
  const std::vector<std::size_t> starts = patch_section_starts(patch);
  std::size_t wanted = 0;
  for (const RawEntry& entry : entries) wanted += entry.sections;
  if (starts.size() != wanted || (!starts.empty() && starts.front() != 0) || (starts.empty() && !patch.empty())) {
    return std::nullopt;
  }
  std::vector<FileChange> files;
  files.reserve(entries.size());
  std::size_t section = 0;
  for (RawEntry& entry : entries) {
    const std::size_t begin = starts[section];
    section += entry.sections;
    const std::size_t end = section < starts.size() ? starts[section] : patch.size();
    files.push_back({std::move(entry.change.path), std::move(entry.change.status),
                     std::string(trim_white_space(patch.substr(begin, end - begin)))});
  }
  return files;
}

// The changed files between `revisions` (one: against the working tree), each with its
// own diff: from one git call, or, when that cannot be split, one per file.
Result<std::vector<FileChange>> changed_files(const GitPlace& folder, const std::vector<std::string>& revisions) {
  if (auto files = changed_files_in_one_diff(folder, revisions)) return std::move(*files);
  return changed_files_one_by_one(folder, revisions);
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

std::vector<std::string> files_of_commit(const GitPlace& folder, const std::string& sha) {
  std::vector<std::string> files;
  auto listing = run_git(folder, {"show", "--name-only", "-z", "--pretty=format:",
                                  "--end-of-options", sha},
                         {.trim_output = false});
  if (!listing) return files;
  for (const std::string_view path : split_non_empty(*listing, '\0')) files.emplace_back(path);
  return files;
}

// The files each commit of `range` changed, by full commit id, from one log in the
// form `git show --name-only` gives them for one commit (a merge's files as its
// combined diff has them, a root commit's against the empty tree). Each commit's part
// starts with "/" and its id, which no path git lists can start with; the paths
// follow, separated by NULs. None when git fails.
std::optional<std::unordered_map<std::string, std::vector<std::string>>> files_by_commit(const GitPlace& folder,
                                                                                          const std::string& range) {
  auto listing = run_git(folder, {"log", "--cc", "--root", "--name-only", "-z", "--pretty=format:/%H",
                                  "--end-of-options", range},
                         {.trim_output = false});
  if (!listing) return std::nullopt;
  std::unordered_map<std::string, std::vector<std::string>> files;
  std::vector<std::string>* current = nullptr;
  for (const std::string_view token : split_non_empty(*listing, '\0')) {
    if (!token.starts_with('/')) {
      if (current != nullptr) current->emplace_back(token);
      continue;
    }
    // The id, then (for a commit that is no merge) a line feed and its first path.
    const std::size_t line_end = token.find('\n');
    current = &files[std::string(token.substr(1, line_end == std::string_view::npos ? line_end : line_end - 1))];
    if (line_end != std::string_view::npos && line_end + 1 < token.size()) current->emplace_back(token.substr(line_end + 1));
  }
  return files;
}

}  // namespace

std::string merge_base(const GitPlace& folder, const std::string& base) {
  auto found = run_git(folder, {"merge-base", "--end-of-options", base, "HEAD"});
  return found ? *found : base;
}

RepoCommits list_branch_commits(const GitPlace& worktree, std::string repo, std::string branch,
                                std::string base) {
  // The status of the worktree, which on a large tree takes longest, is asked beside
  // the merge base and the log.
  auto uncommitted = std::async(std::launch::async, [worktree] { return has_uncommitted_changes(worktree); });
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
  result.has_uncommitted = uncommitted.get();
  return result;
}

Result<RepoReview> worktree_changes(const GitPlace& worktree, std::string repo,
                                    std::string branch, std::string base) {
  auto files = CORVANITE_TRY(changed_files(worktree, {merge_base(worktree, base)}));
  const bool has_changes = !files.empty();
  return RepoReview{std::move(repo), std::move(branch), std::move(base), has_changes,
                    std::move(files)};
}

Result<std::vector<FileChange>> commit_changes(const GitPlace& worktree,
                                               const std::string& sha) {
  CORVANITE_TRY(validate_commit_id(sha));
  const std::string parent_spec = sha + "^";
  const bool has_parent =
      run_git(worktree, {"rev-parse", "--verify", "--quiet", "--end-of-options", parent_spec})
          .has_value();
  return changed_files(worktree, {has_parent ? parent_spec : std::string(kEmptyTree), sha});
}

std::vector<CommitRecord> commits_with_files(const GitPlace& folder, const std::string& repo,
                                             const std::string& base) {
  std::vector<CommitRecord> commits;
  const std::string range = merge_base(folder, base) + "..HEAD";
  auto log = run_git(folder, {"log", "--reverse", "--pretty=format:%H%x1f%h%x1f%s%x1f%an%x1f%ct%x1e",
                              "--end-of-options", range});
  if (!log) return commits;
  // One log for the files of every commit; a commit it does not name (or a failing
  // log) is asked on its own.
  const auto files = files_by_commit(folder, range);
  const auto files_of = [&](const std::string& sha) {
    if (files) {
      if (const auto listed = files->find(sha); listed != files->end()) return listed->second;
    }
    return files_of_commit(folder, sha);
  };
  for (const std::string_view raw : split_non_empty(*log, kRecordSeparator)) {
    const std::string_view record = trim_white_space(raw);
    if (record.empty()) continue;
    const auto fields = split_fields(record, kUnitSeparator);
    const std::string sha(trim_white_space(fields[0]));
    if (sha.empty()) continue;
    const std::string_view seconds = fields.size() > 4 ? trim_white_space(fields[4]) : "0";
    commits.push_back({repo, sha, field(fields, 1), field(fields, 2), field(fields, 3), files_of(sha),
                       seconds_to_millis(seconds)});
  }
  return commits;
}

}  // namespace corvanite
