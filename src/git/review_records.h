// What the review of a task shows of each repository: the commits of the task
// branch, the changed files with their diffs, and the per-repository summaries
// the review commands return. Plain values; their JSON forms keep the declared
// key order. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvanite {

// One commit of a task branch.
struct Commit {
  std::string sha;
  std::string short_sha;
  std::string subject;
  std::string author;
  std::string date;           // author date, strict ISO 8601
  std::string relative_date;  // as git words it ("2 hours ago")

  bool operator==(const Commit&) const = default;
};

// One changed file. A rename or copy is listed under its new path.
struct FileChange {
  std::string path;
  std::string status;  // git's status letter (A, M, D, R, C, T ...), or empty
  std::string diff;    // the unified diff, trimmed; empty when git failed

  bool operator==(const FileChange&) const = default;
};

// Something the agent left in the repository's worktree for git to find (a
// repository it made there, an operation it left under way) that the program put
// aside, so that no git of the user's runs it there (put_aside.h).
struct PutAsideShown {
  std::string path;       // where it lay, below the task's workspace
  std::string what;       // what it was
  std::string stored_at;  // where it is kept

  bool operator==(const PutAsideShown&) const = default;
};

// One repository of a task under review.
struct RepoReview {
  std::string repo;
  std::string branch;
  std::string base;
  bool has_changes = false;  // files is not empty
  std::vector<FileChange> files;
  std::vector<PutAsideShown> put_aside{};  // at most kShownPutAside of them
  std::int64_t put_aside_count = 0;        // all of them

  bool operator==(const RepoReview&) const = default;
};

// One repository of a task's commit list.
struct RepoCommits {
  std::string repo;
  std::string branch;
  std::string base;
  std::vector<Commit> commits;  // newest first
  bool has_uncommitted = false;

  bool operator==(const RepoCommits&) const = default;
};

// The review lists this many of what was put aside of one repository at most.
inline constexpr std::size_t kShownPutAside = 200;

// Compact JSON arrays, as the review commands return them (review_record_shapes.h).
std::string to_json_text(const std::vector<FileChange>& changes);
std::string to_json_text(const std::vector<RepoReview>& reviews);
std::string to_json_text(const std::vector<RepoCommits>& commits);

}  // namespace corvanite
