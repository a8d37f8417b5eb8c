#include "git/repo_queries.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "git/git_runner.h"
#include "util/text.h"

namespace corvanite {
namespace {

constexpr std::string_view kOriginHeadTarget = "refs/remotes/origin/";
constexpr std::string_view kGitlinkMode = "160000 ";

// An unsigned decimal number with at most one leading "+"; none for anything else.
std::optional<uint64_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string base_branch(const std::filesystem::path& repository) {
  // The full target ref, so that only the remote's own prefix is taken off and a
  // local branch named like a remote one cannot make git shorten it differently.
  if (auto target = run_git(repository, {"symbolic-ref", "refs/remotes/origin/HEAD"})) {
    if (target->starts_with(kOriginHeadTarget) && target->size() > kOriginHeadTarget.size()) {
      return target->substr(kOriginHeadTarget.size());
    }
  }
  if (auto current = run_git(repository, {"rev-parse", "--abbrev-ref", "HEAD"})) {
    if (!current->empty() && *current != "HEAD") return *current;
  }
  return "main";
}

bool has_uncommitted_changes(const GitPlace& place) {
  return read_uncommitted_changes(place).value_or(false);
}

Result<bool> read_uncommitted_changes(const GitPlace& place) {
  return !CORVANITE_TRY(worktree_status(place)).empty();
}

Result<std::string> worktree_status(const GitPlace& place) {
  return run_git(place, {"status", "--porcelain"});
}

Result<std::vector<std::string>> nested_repositories(const GitPlace& worktree) {
  // One listing of both: an index entry as "<mode> <id> <stage>\t<path>", an untracked
  // file as its path, and an untracked folder with a repository of its own as its path
  // and "/", which no file's path ends in. A file whose name only looks like a gitlink
  // entry counts as one, which errs on the safe side.
  const std::string listing = CORVANITE_TRY(
      run_git(worktree, {"ls-files", "-z", "--stage", "--others", "--exclude-standard"}, {.trim_output = false}));
  std::vector<std::string> nested;
  for (const std::string_view entry : split_non_empty(listing, '\0')) {
    if (entry.starts_with(kGitlinkMode)) {
      const std::size_t tab = entry.find('\t');
      nested.emplace_back(tab == std::string_view::npos ? entry : entry.substr(tab + 1));
    } else if (entry.ends_with('/')) {
      nested.emplace_back(entry.substr(0, entry.size() - 1));
    }
  }
  return nested;
}

bool has_commits_beyond_base(const GitPlace& place, const std::string& base) {
  auto count = run_git(place, {"rev-list", "--count", "--end-of-options", base + "..HEAD"});
  if (!count) return false;
  const auto value = parse_count(trim_white_space(*count));
  return value && *value > 0;
}

std::optional<std::string> head_sha(const GitPlace& place) {
  auto sha = run_git(place, {"rev-parse", "HEAD"});
  if (!sha || sha->empty()) return std::nullopt;
  return *sha;
}

std::vector<std::string> list_tracked_files(const std::filesystem::path& repository) {
  auto listing = run_git(repository, {"ls-files", "-z"}, {.trim_output = false});
  std::vector<std::string> paths;
  if (!listing) return paths;
  for (const std::string_view path : split_non_empty(*listing, '\0')) paths.emplace_back(path);
  return paths;
}

Result<void> push_branch(const std::filesystem::path& repository, const std::string& branch) {
  CORVANITE_TRY(run_git(repository, {"push", "-u", "origin", "--end-of-options", branch}));
  return {};
}

}  // namespace corvanite
