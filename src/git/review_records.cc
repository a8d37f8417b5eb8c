/*
 * Turns lists of review records into JSON text: each overload passes a read-only span of its
 * vector to write_list, with the field descriptors coming from review_record_shapes.h.
 */
#include "git/review_records.h"

#include "git/review_record_shapes.h"

namespace corvanite {

std::string to_json_text(const std::vector<FileChange>& changes) {
  return json_detail::write_list(std::span<const FileChange>(changes));
}

std::string to_json_text(const std::vector<RepoReview>& reviews) {
  return json_detail::write_list(std::span<const RepoReview>(reviews));
}

std::string to_json_text(const std::vector<RepoCommits>& commits) {
  return json_detail::write_list(std::span<const RepoCommits>(commits));
}

}  // namespace corvanite
