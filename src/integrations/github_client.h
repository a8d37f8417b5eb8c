// GitHub through the `gh` command line only: the system sends no request to GitHub
// itself and holds no GitHub credential (gh uses its own sign-in). A client is the
// located gh (looked up once per process) and the project's repository; every gh run
// is an argument vector, never a shell line, with the user's login-shell environment
// over ours, no standard input and a time limit. Every failure is one line of text.
// Safe from any thread; a run blocks the calling thread until gh ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "integrations/github_types.h"

namespace corvanite {

// gh may wait on the network; a run that outlives this is killed and fails.
inline constexpr std::chrono::seconds kGhTimeLimit{180};
// What one gh run may print (each stream) before it is killed and fails: the
// listing of 1000 issues with bodies of 64 KiB each, GitHub's longest body being
// 65,536 characters.
inline constexpr std::size_t kMaxGhOutputBytes = std::size_t{64} << 20;
// The most issues the listing and the search ask gh for, and take.
inline constexpr std::size_t kGhListLimit = 1000;
inline constexpr std::size_t kGhSearchLimit = 50;

inline constexpr std::string_view kGhNotFound =
    "the `gh` CLI was not found. Install GitHub CLI and run `gh auth login`, then try again.";

struct GithubClient {
  std::filesystem::path gh;
  std::string repository;  // trimmed, never empty
};

template <typename T>
using GithubResult = std::expected<T, std::string>;

// Refuses a blank repository before looking for gh, then a gh that is not installed.
GithubResult<GithubClient> new_github_client(std::string_view repository);

// gh's standard output (invalid UTF-8 replaced); a non-zero exit fails with
// "gh {command} failed: {standard error, trimmed}", the command being the first two
// arguments ("issue list"), and so does output past kMaxGhOutputBytes.
GithubResult<std::string> run_gh(const std::filesystem::path& gh, const std::vector<std::string>& arguments);

// At most 50 matching issues of any state, without comments; the query goes to gh
// as one argument, unchanged. More than the limit asked for fails.
GithubResult<std::vector<GithubIssue>> gh_issue_search(const GithubClient& client, std::string_view query);
// At most 1000 issues of any state, without comments; more fails.
GithubResult<std::vector<GithubIssue>> gh_issue_list_all(const GithubClient& client);
// One issue with its comments.
GithubResult<GithubIssue> gh_issue_view(const GithubClient& client, std::int64_t number);
// gh's output as one JSON array of issues.
GithubResult<std::vector<GithubIssue>> parse_gh_issue_list(std::string_view text);

// Opens a pull request of `head` into `base` and returns its web address: the first
// line of gh's output that begins with "https://".
GithubResult<std::string> gh_pr_create(std::string_view repository, std::string_view base, std::string_view head,
                                       std::string_view title, std::string_view body);

}  // namespace corvanite
