// The field descriptors of the model's records: key, member and rule of every
// field in declared order, which is the writers' key order and the order of the
// array form. Internal to src/model (see json_fields.h for the rules).
#pragma once

#include <tuple>

#include "model/actor.h"
#include "model/code_ref.h"
#include "model/json_fields.h"
#include "model/label.h"
#include "model/planning_message.h"
#include "model/task.h"
#include "model/task_records.h"
#include "model/task_summary.h"
#include "model/task_text_search.h"

namespace corvanite::json_detail {

// Actor has a tagged form of its own (actor.cc); it is read from text only.
JsonStatus read_actor_text(JsonTextReader& reader, Actor& out);

template <>
struct JsonCodec<Actor> {
  static JsonStatus read(JsonTextReader& r, Actor& out, const NoBound&, Reading&) { return read_actor_text(r, out); }
  static void write(JsonWriter& w, const Actor& actor) { write_actor(w, actor); }
};

// The records that event payloads carry, and so other installations send: each
// field with its bound (model/content_bounds.h).
CORVANITE_JSON_SHAPE(CodeRef, "struct CodeRef",
    required_field<&CodeRef::repo>("repo", kCodeRefRepoBound),
    required_field<&CodeRef::path>("path", kCodeRefPathBound),
    nullable_field<&CodeRef::symbol>("symbol", kCodeRefSymbolBound),
    nullable_field<&CodeRef::authored_sha>("authoredSha", kAuthoredShaBound),
    nullable_field<&CodeRef::line_hint>("lineHint", kCodeRefLineBound));

CORVANITE_JSON_SHAPE(CommitRecord, "struct CommitRecord",
    required_field<&CommitRecord::repo>("repo", kCommitRepoBound),
    required_field<&CommitRecord::sha>("sha", kCommitShaBound),
    required_field<&CommitRecord::short_sha>("shortSha", kShortShaBound),
    required_field<&CommitRecord::message>("message", kCommitMessageBound),
    required_field<&CommitRecord::author>("author", kCommitAuthorBound),
    required_field<&CommitRecord::files>("files", kCommitFilesBound, kCommitFileBound),
    required_field<&CommitRecord::committed_at>("committedAt", kCommitTimeBound));

CORVANITE_JSON_SHAPE(MergeRecord, "struct MergeRecord",
    required_field<&MergeRecord::repo>("repo", kMergeRepoBound),
    required_field<&MergeRecord::sha>("sha", kMergeShaBound),
    required_field<&MergeRecord::short_sha>("shortSha", kMergeShortShaBound),
    required_field<&MergeRecord::fast_forward>("fastForward"));

CORVANITE_JSON_SHAPE(Comment, "struct Comment",
    required_field<&Comment::id>("id"),
    required_field<&Comment::body>("body"),
    required_field<&Comment::author>("author"),
    required_field<&Comment::created_at>("createdAt"),
    omitted_field<&Comment::kind>("kind"));

CORVANITE_JSON_SHAPE(PullRequest, "struct PullRequest",
    required_field<&PullRequest::repo>("repo", kPullRequestRepoBound),
    required_field<&PullRequest::url>("url", kPullRequestUrlBound),
    required_field<&PullRequest::number>("number", kPullRequestNumberBound));

CORVANITE_JSON_SHAPE(ToolCallStats, "struct ToolCallStats",
    required_field<&ToolCallStats::auto_accepted>("autoAccepted"),
    required_field<&ToolCallStats::user_accepted>("userAccepted"),
    required_field<&ToolCallStats::denied>("denied"));

CORVANITE_JSON_SHAPE(SessionInfo, "struct SessionInfo",
    required_field<&SessionInfo::session_id>("sessionId"),
    required_field<&SessionInfo::workspace>("workspace"),
    required_field<&SessionInfo::running>("running"),
    defaulted_field<&SessionInfo::waiting_for_permission>("waitingForPermission"));

CORVANITE_JSON_SHAPE(PlanningInfo, "struct PlanningInfo",
    required_field<&PlanningInfo::session_id>("sessionId"));

CORVANITE_JSON_SHAPE(PlanningMessage, "struct PlanningMessage",
    required_field<&PlanningMessage::role>("role"),
    required_field<&PlanningMessage::text>("text"),
    required_field<&PlanningMessage::at>("at"));

// Written only, like Hlc and Event.
CORVANITE_JSON_SHAPE(Label, "",
    required_field<&Label::id>("id"),
    required_field<&Label::name>("name"),
    required_field<&Label::color>("color"));

// The array form may stop only at "model" or anywhere from "mergeCommits" to
// "numberPending": those are the positions that may be missing at its end.
CORVANITE_JSON_SHAPE(Task, "struct Task",
    required_field<&Task::id>("id"),
    required_field<&Task::number>("number"),
    required_field<&Task::title>("title"),
    required_field<&Task::description>("description"),
    required_field<&Task::state>("state"),
    required_field<&Task::priority>("priority"),
    nullable_field<&Task::assignee>("assignee"),
    nullable_field<&Task::initiative>("initiative"),
    nullable_tail_field<&Task::model>("model"),
    nullable_field<&Task::parent_id>("parentId"),
    required_field<&Task::labels>("labels"),
    required_field<&Task::code_refs>("codeRefs"),
    required_field<&Task::comments>("comments"),
    nullable_field<&Task::session>("session"),
    nullable_field<&Task::planning>("planning"),
    nullable_field<&Task::attention_reason>("attentionReason"),
    defaulted_field<&Task::merge_commits>("mergeCommits"),
    defaulted_field<&Task::pull_requests>("pullRequests"),
    defaulted_field<&Task::commits>("commits"),
    defaulted_field<&Task::tool_call_stats>("toolCallStats"),
    defaulted_field<&Task::child_count>("childCount"),
    defaulted_field<&Task::number_pending>("numberPending"),
    required_field<&Task::created_at>("createdAt"),
    required_field<&Task::updated_at>("updatedAt"));

// Read out of the stored Task (its other keys are skipped), so every field reads by
// the Task's own rule; written only as an object.
CORVANITE_JSON_SHAPE(TaskSummary, "struct TaskSummary",
    required_field<&TaskSummary::id>("id"),
    required_field<&TaskSummary::number>("number"),
    required_field<&TaskSummary::title>("title"),
    required_field<&TaskSummary::state>("state"),
    required_field<&TaskSummary::priority>("priority"),
    nullable_field<&TaskSummary::assignee>("assignee"),
    nullable_field<&TaskSummary::initiative>("initiative"),
    nullable_field<&TaskSummary::parent_id>("parentId"),
    required_field<&TaskSummary::labels>("labels"),
    required_field<&TaskSummary::code_refs>("codeRefs"),
    nullable_field<&TaskSummary::session>("session"),
    nullable_field<&TaskSummary::attention_reason>("attentionReason"),
    defaulted_field<&TaskSummary::child_count>("childCount"),
    defaulted_field<&TaskSummary::number_pending>("numberPending"),
    required_field<&TaskSummary::created_at>("createdAt"),
    required_field<&TaskSummary::updated_at>("updatedAt"));


// Written only.
CORVANITE_JSON_SHAPE(TaskTextMatch, "",
    required_field<&TaskTextMatch::task_id>("taskId"),
    required_field<&TaskTextMatch::field>("field"),
    required_field<&TaskTextMatch::text>("text"),
    required_field<&TaskTextMatch::cut_before>("cutBefore"),
    required_field<&TaskTextMatch::cut_after>("cutAfter"));

// Written only.
CORVANITE_JSON_SHAPE(TaskTextSearch, "",
    required_field<&TaskTextSearch::matches>("matches"),
    required_field<&TaskTextSearch::checked>("checked"),
    required_field<&TaskTextSearch::complete>("complete"));

}  // namespace corvanite::json_detail
