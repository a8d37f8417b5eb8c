#include "git/review_records.h"

#include "model/json_records.h"
#include "model/json_writer.h"

namespace corvanite {
namespace {

void write_commit(JsonWriter& writer, const Commit& commit) {
  writer.begin_object();
  writer.string_field("sha", commit.sha);
  writer.string_field("shortSha", commit.short_sha);
  writer.string_field("subject", commit.subject);
  writer.string_field("author", commit.author);
  writer.string_field("date", commit.date);
  writer.string_field("relativeDate", commit.relative_date);
  writer.end_object();
}

}  // namespace

void write_file_change(JsonWriter& writer, const FileChange& change) {
  writer.begin_object();
  writer.string_field("path", change.path);
  writer.string_field("status", change.status);
  writer.string_field("diff", change.diff);
  writer.end_object();
}

void write_repo_review(JsonWriter& writer, const RepoReview& review) {
  writer.begin_object();
  writer.string_field("repo", review.repo);
  writer.string_field("branch", review.branch);
  writer.string_field("base", review.base);
  writer.bool_field("hasChanges", review.has_changes);
  writer.key("files");
  write_records(writer, std::span<const FileChange>(review.files), write_file_change);
  writer.end_object();
}

void write_repo_commits(JsonWriter& writer, const RepoCommits& commits) {
  writer.begin_object();
  writer.string_field("repo", commits.repo);
  writer.string_field("branch", commits.branch);
  writer.string_field("base", commits.base);
  writer.key("commits");
  write_records(writer, std::span<const Commit>(commits.commits), write_commit);
  writer.bool_field("hasUncommitted", commits.has_uncommitted);
  writer.end_object();
}

std::string to_json_text(const std::vector<FileChange>& changes) {
  return records_to_json_text(std::span<const FileChange>(changes), write_file_change);
}

std::string to_json_text(const std::vector<RepoReview>& reviews) {
  return records_to_json_text(std::span<const RepoReview>(reviews), write_repo_review);
}

std::string to_json_text(const std::vector<RepoCommits>& commits) {
  return records_to_json_text(std::span<const RepoCommits>(commits), write_repo_commits);
}

}  // namespace corvanite
