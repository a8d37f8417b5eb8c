// The one way the program runs git: `git -C <folder> <arguments>` as a child
// process from an argument vector, in the fixed form of git_command_form.h,
// with standard input closed, no terminal prompt and a time limit (a short one on
// commands that talk to a remote). Failures come back as
// Error values whose text never carries credentials from remote URLs.
// A task worktree is the agent's, and so is its ".git", which could name a git
// folder whose config runs any program: git runs there only through the
// repository's own record of the worktree (worktree_record.h), and a folder in the
// data folder's workspaces is refused as a plain place.
// Keeps no state; safe from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/error.h"

namespace corvanite {

// A task worktree as its repository records it (found and checked by
// worktree_record.h): git runs with the record as its git folder and the
// repository's common folder as its own, so the worktree's ".git" is never read.
struct WorktreeRecord {
  std::filesystem::path folder;      // the worktree: its files
  std::filesystem::path git_dir;     // <common>/worktrees/<name>, whose "gitdir" names the worktree back
  std::filesystem::path common_dir;  // the repository's common git folder
  std::filesystem::path repository;  // the repository as its project names it
};

// Where a git command runs: a folder of the user's (a repository, found there as
// git finds it), or a task worktree through its record.
class GitPlace {
 public:
  GitPlace(const std::filesystem::path& folder) : folder_(folder) {}  // NOLINT: a folder is a place
  GitPlace(const std::string& folder) : folder_(folder) {}            // NOLINT
  GitPlace(const char* folder) : folder_(folder) {}                   // NOLINT
  GitPlace(const WorktreeRecord& worktree) : folder_(worktree.folder), worktree_(worktree) {}  // NOLINT

  const std::filesystem::path& folder() const { return folder_; }
  // The record when this is a task worktree.
  const WorktreeRecord* worktree() const { return worktree_ ? &*worktree_ : nullptr; }

 private:
  std::filesystem::path folder_;
  std::optional<WorktreeRecord> worktree_;
};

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
  // Bytes for git's standard input; none: /dev/null.
  std::optional<std::string> input{};
  // Variables set for this command only (an object folder to read from or write to).
  std::vector<std::pair<std::string, std::string>> environment{};
  // The output as git wrote it, bytes and all (a pack): not made valid UTF-8, not trimmed.
  bool binary_output = false;
};

// git's standard output, as valid UTF-8 (invalid bytes become U+FFFD).
// Fails with "io error: {}" when git cannot be started, and with
// "git {arguments} failed: {standard error}" when it exits non-zero, and with
// "git {arguments} failed: timed out after {limit}" when it runs out of time (the
// repository then stays as the killed git left it); the arguments are the caller's,
// joined by single blanks. A plain folder inside the data folder's workspaces is
// refused before git starts: "git is not run in the task folder {folder} but
// through its worktree's record".
Result<std::string> run_git(const GitPlace& place,
                            const std::vector<std::string>& arguments,
                            GitRunOptions options = {});

// The text with the user name and password of every "scheme://user:secret@host"
// URL removed ("scheme://host"), so that git's messages can be shown and stored.
std::string redact_url_credentials(std::string_view text);

}  // namespace corvanite
