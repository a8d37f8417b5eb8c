#include "git/git_runner.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>

#include "git/git_command_form.h"
#include "platform/process.h"
#include "store/data_dir.h"
#include "util/path_form.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

bool talks_to_remote(const std::vector<std::string>& arguments) {
  static constexpr std::array<std::string_view, 5> kNetworkCommands = {
      "fetch", "push", "pull", "clone", "ls-remote"};
  return !arguments.empty() &&
         std::ranges::find(kNetworkCommands, arguments.front()) != kNetworkCommands.end();
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

Error git_failed(const std::vector<std::string>& arguments, std::string_view reason) {
  return Error::git(
      redact_url_credentials("git " + joined(arguments) + " failed: " + std::string(reason)));
}

// "10 minutes", "2 minutes", "1 second": whole minutes where the limit is a whole number of
// them, else seconds.
std::string duration_text(std::chrono::milliseconds duration) {
  const auto count_of = [](long long count, std::string_view unit) {
    return std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s");
  };
  if (duration >= std::chrono::minutes(1) && duration % std::chrono::minutes(1) == std::chrono::milliseconds(0)) {
    return count_of(std::chrono::duration_cast<std::chrono::minutes>(duration).count(), "minute");
  }
  return count_of(std::chrono::duration_cast<std::chrono::seconds>(duration).count(), "second");
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Ends the authority part of a URL (and so the user information in it).
bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '\'' || c == '"' || c == '<' || c == '>' ||
         c == '`' || std::isspace(static_cast<unsigned char>(c));
}

// Whether the folder is at or below <data folder>/workspaces, where every task keeps
// its worktrees.
bool lies_in_task_workspaces(const std::filesystem::path& folder) {
  const auto data = data_dir();
  if (!data) return false;
  return is_at_or_under(resolved_path(folder), resolved_path(*data / "workspaces"));
}

}  // namespace

std::string redact_url_credentials(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  size_t copied = 0;
  for (size_t marker = text.find("://"); marker != std::string_view::npos;
       marker = text.find("://", marker + 3)) {
    // A scheme: a letter, then letters, digits, "+", "-" or ".".
    size_t scheme_start = marker;
    while (scheme_start > copied && is_scheme_char(text[scheme_start - 1])) --scheme_start;
    while (scheme_start < marker && !std::isalpha(static_cast<unsigned char>(text[scheme_start]))) {
      ++scheme_start;
    }
    if (scheme_start == marker) continue;

    const size_t authority = marker + 3;
    size_t end = authority;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    const size_t at = text.substr(authority, end - authority).rfind('@');
    if (at == std::string_view::npos) continue;

    result.append(text.substr(copied, authority - copied));
    copied = authority + at + 1;
  }
  result.append(text.substr(copied));
  return result;
}

Result<std::string> run_git(const GitPlace& place,
                            const std::vector<std::string>& arguments,
                            GitRunOptions options) {
  const WorktreeRecord* worktree = place.worktree();
  if (worktree == nullptr && lies_in_task_workspaces(place.folder())) {
    return std::unexpected(Error::git("git is not run in the task folder " + sanitize_utf8(place.folder().string()) +
                                      " but through its worktree's record"));
  }
  ProcessSpec spec;
  spec.program = "git";
  spec.arguments = {"-C", place.folder().string()};
  if (worktree != nullptr) {
    // The record, never the worktree's own ".git", tells git where its folders are.
    spec.arguments.push_back("--git-dir=" + worktree->git_dir.string());
    spec.arguments.push_back("--work-tree=" + worktree->folder.string());
    spec.environment_changes.push_back({"GIT_COMMON_DIR", worktree->common_dir.string()});
  }
  if (options.literal_pathspecs) spec.arguments.push_back("--literal-pathspecs");
  // What the program reads must not depend on the user's git configuration, and git
  // must start nothing in a repository nested in the folder.
  const std::vector<std::string> fixed = with_fixed_form(arguments);
  spec.arguments.insert(spec.arguments.end(), fixed.begin(), fixed.end());
  // Credentials are never asked for: a remote that wants them fails at once.
  spec.environment_changes.push_back({"GIT_TERMINAL_PROMPT", "0"});
  for (auto& [name, value] : options.environment) spec.environment_changes.push_back({name, std::move(value)});
  spec.input = std::move(options.input);
  const std::chrono::milliseconds time_limit = options.time_limit.value_or(
      talks_to_remote(arguments) ? std::chrono::milliseconds(kGitNetworkTimeLimit) : kGitLocalTimeLimit);
  spec.time_limit = time_limit;

  auto outcome = run_process(spec);
  if (!outcome) return std::unexpected(Error::io(outcome.error().message));
  if (outcome->timed_out) return std::unexpected(git_failed(arguments, "timed out after " + duration_text(time_limit)));
  // Standard error comes as an error text already: cut to a few KB, the cut said.
  if (!outcome->succeeded()) return std::unexpected(git_failed(arguments, outcome->error_output));
  if (options.binary_output) return std::move(outcome->output);
  std::string output = sanitize_utf8(outcome->output);
  if (options.trim_output) output = std::string(trim_white_space(output));
  return output;
}

}  // namespace corvanite
