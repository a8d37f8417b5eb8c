// The one way the program runs git: `git -C <folder> <arguments>` as a child
// process from an argument vector, in the fixed form of git_command_form.h,
// with standard input closed, no terminal prompt and a time limit (a short one on
// commands that talk to a remote). Failures come back as
// Error values whose text never carries credentials from remote URLs.
// Keeps no state; safe from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace corvanite {

// fetch, push, pull, clone and ls-remote may wait on the network; they are killed
// after this long and count as failed.
inline constexpr std::chrono::seconds kGitNetworkTimeLimit{120};
// Every other git command, hooks and filters included, is killed after this long: a
// hook that never ends must not hold its command (and the task's queue) for good.
inline constexpr std::chrono::minutes kGitLocalTimeLimit{10};

struct GitRunOptions {
  // Pathspecs are taken as literal paths (git --literal-pathspecs): a stored or
  // received path cannot use pathspec magic or wildcards to change what matches.
  bool literal_pathspecs = false;
  // Trim white space around the output; off for NUL-separated (-z) output, whose
  // first and last entries may begin or end with blanks.
  bool trim_output = true;
  // Another time limit than the command's usual one, for tests that must not wait long.
  std::optional<std::chrono::milliseconds> time_limit{};
};

// git's standard output, as valid UTF-8 (invalid bytes become U+FFFD).
// Fails with "io error: {}" when git cannot be started, and with
// "git {arguments} failed: {standard error}" when it exits non-zero, and with
// "git {arguments} failed: timed out after {limit}" when it runs out of time (the
// repository then stays as the killed git left it); the arguments are the caller's,
// joined by single blanks.
Result<std::string> run_git(const std::filesystem::path& folder,
                            const std::vector<std::string>& arguments,
                            GitRunOptions options = {});

// The text with the user name and password of every "scheme://user:secret@host"
// URL removed ("scheme://host"), so that git's messages can be shown and stored.
std::string redact_url_credentials(std::string_view text);

}  // namespace corvanite
