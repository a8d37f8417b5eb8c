// The field descriptors of the review records, in the order the review commands
// write their keys (see model/json_fields.h for the rules). Written only.
#pragma once

#include "git/review_records.h"
#include "model/json_fields.h"

namespace corvanite::json_detail {

// The quoted keys are what readers of the JSON depend on, not the member names: renaming short_sha
// leaves the output as it is, while changing "shortSha" does not.
CORVANITE_JSON_SHAPE(Commit, "",
    required_field<&Commit::sha>("sha"),
    required_field<&Commit::short_sha>("shortSha"),
    required_field<&Commit::subject>("subject"),
    required_field<&Commit::author>("author"),
    required_field<&Commit::date>("date"),
    required_field<&Commit::relative_date>("relativeDate"));

CORVANITE_JSON_SHAPE(FileChange, "",
    required_field<&FileChange::path>("path"),
    required_field<&FileChange::status>("status"),
    required_field<&FileChange::diff>("diff"));

// Has no to_json_text overload of its own; it is written as an element of a RepoReview's putAside
// list.
CORVANITE_JSON_SHAPE(PutAsideShown, "",
    required_field<&PutAsideShown::path>("path"),
    required_field<&PutAsideShown::what>("what"),
    required_field<&PutAsideShown::stored_at>("storedAt"));

// hasChanges and putAsideCount are written as stored, not worked out from the lists, so whoever
// fills the record keeps them in step. With 250 things put aside, putAside holds at most 200 and
// putAsideCount says 250.
CORVANITE_JSON_SHAPE(RepoReview, "",
    required_field<&RepoReview::repo>("repo"),
    required_field<&RepoReview::branch>("branch"),
    required_field<&RepoReview::base>("base"),
    required_field<&RepoReview::has_changes>("hasChanges"),
    required_field<&RepoReview::files>("files"),
    required_field<&RepoReview::put_aside>("putAside"),
    required_field<&RepoReview::put_aside_count>("putAsideCount"));

// The elements of commits take the Commit shape above.
CORVANITE_JSON_SHAPE(RepoCommits, "",
    required_field<&RepoCommits::repo>("repo"),
    required_field<&RepoCommits::branch>("branch"),
    required_field<&RepoCommits::base>("base"),
    required_field<&RepoCommits::commits>("commits"),
    required_field<&RepoCommits::has_uncommitted>("hasUncommitted"));

}  // namespace corvanite::json_detail
