// EventPayload: what one event did to a task, a union of 25 variants tagged by
// "type". Its compact text is the stored `payload` column and what the front end
// sees in a task's history; its value form (keys sorted) is what the sync push
// sends. Plain values; every function is pure and safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/code_ref.h"
#include "model/enums.h"
#include "model/json_error.h"
#include "model/task_records.h"

namespace corvanite {

class JsonWriter;

struct TaskCreated {
  std::int64_t number = 0;  // provisional in a cloud-linked project
  std::string title;
  std::optional<std::string> parent_id;
  bool operator==(const TaskCreated&) const = default;
};

struct NumberAssigned {
  std::int64_t number = 0;  // the permanent number from the sync server
  bool operator==(const NumberAssigned&) const = default;
};

struct TitleChanged {
  std::string title;
  bool operator==(const TitleChanged&) const = default;
};

struct DescriptionChanged {
  std::string description;
  bool operator==(const DescriptionChanged&) const = default;
};

struct StateChanged {
  TaskState state = TaskState::Backlog;
  std::optional<std::string> reason;  // left out of the JSON when absent
  bool operator==(const StateChanged&) const = default;
};

struct PriorityChanged {
  Priority priority = Priority::None;
  bool operator==(const PriorityChanged&) const = default;
};

struct AssigneeChanged {
  std::optional<std::string> assignee;  // absent: nobody
  bool operator==(const AssigneeChanged&) const = default;
};

struct LabelAdded {
  std::string label;  // the label's name
  bool operator==(const LabelAdded&) const = default;
};

struct LabelRemoved {
  std::string label;
  bool operator==(const LabelRemoved&) const = default;
};

struct InitiativeChanged {
  std::optional<std::string> initiative;
  bool operator==(const InitiativeChanged&) const = default;
};

struct ModelChanged {
  std::optional<std::string> model;  // absent: the project's default model
  bool operator==(const ModelChanged&) const = default;
};

struct CommentAdded {
  std::string comment_id;
  std::string body;
  std::optional<CommentKind> kind;  // left out when absent
  bool operator==(const CommentAdded&) const = default;
};

struct CodeRefAdded {
  CodeRef code_ref;
  bool operator==(const CodeRefAdded&) const = default;
};

// Names the reference to remove by repository, path and symbol.
struct CodeRefRemoved {
  std::string repo;
  std::string path;
  std::optional<std::string> symbol;
  bool operator==(const CodeRefRemoved&) const = default;
};

// The transcript cursor of the session events is left out when absent.
struct SessionStarted {
  std::string session_id;
  std::string workspace;
  std::optional<std::string> transcript_cursor;
  bool operator==(const SessionStarted&) const = default;
};

struct SessionStopped {
  std::string session_id;
  std::string reason;  // see reason_texts.h
  std::optional<std::string> transcript_cursor;
  bool operator==(const SessionStopped&) const = default;
};

struct SessionPaused {
  std::string session_id;
  std::optional<std::string> transcript_cursor;
  bool operator==(const SessionPaused&) const = default;
};

struct SessionResumed {
  std::string session_id;
  std::optional<std::string> transcript_cursor;
  bool operator==(const SessionResumed&) const = default;
};

// A commit found on the task's branch: exactly a CommitRecord, which is what
// the projection keeps of it.
struct CommitRecorded : CommitRecord {
  bool operator==(const CommitRecorded&) const = default;
};

struct PlanningSessionStarted {
  std::string session_id;
  bool operator==(const PlanningSessionStarted&) const = default;
};

struct ReviewCommentAdded {
  std::string comment_id;
  std::string body;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  bool operator==(const ReviewCommentAdded&) const = default;
};

// A pull request opened for the task: exactly a PullRequest.
struct PrCreated : PullRequest {
  bool operator==(const PrCreated&) const = default;
};

struct Merged {
  std::string summary;
  std::vector<MergeRecord> commits;  // one per repository merged
  bool operator==(const Merged&) const = default;
};

// The last three are left out when absent (a rebase done by the agent).
struct Rebased {
  std::string base;
  bool ai = false;
  std::optional<std::string> repo;
  std::optional<std::string> old_head;
  std::optional<std::string> new_head;
  bool operator==(const Rebased&) const = default;
};

struct ToolCallResolved {
  std::string tool_name;
  ToolCallDecision decision = ToolCallDecision::AutoAccepted;
  bool operator==(const ToolCallResolved&) const = default;
};

// The variants in their fixed order: the index is the variant's place on the
// wire (the order the tags are listed in) and in kEventTypeNames.
using EventPayload =
    std::variant<TaskCreated, NumberAssigned, TitleChanged, DescriptionChanged, StateChanged, PriorityChanged,
                 AssigneeChanged, LabelAdded, LabelRemoved, InitiativeChanged, ModelChanged, CommentAdded,
                 CodeRefAdded, CodeRefRemoved, SessionStarted, SessionStopped, SessionPaused, SessionResumed,
                 CommitRecorded, PlanningSessionStarted, ReviewCommentAdded, PrCreated, Merged, Rebased,
                 ToolCallResolved>;

// The key of the tag in both forms; its value is one of kEventTypeNames.
inline constexpr std::string_view kEventPayloadTagKey = "type";

// The "type" tag of each variant, by index.
inline constexpr std::array<std::string_view, 25> kEventTypeNames = {
    "task_created",     "number_assigned",    "title_changed",    "description_changed",
    "state_changed",    "priority_changed",   "assignee_changed", "label_added",
    "label_removed",    "initiative_changed", "model_changed",    "comment_added",
    "code_ref_added",   "code_ref_removed",   "session_started",  "session_stopped",
    "session_paused",   "session_resumed",    "commit_recorded",  "planning_session_started",
    "review_comment_added", "pr_created",     "merged",           "rebased",
    "tool_call_resolved"};
static_assert(std::variant_size_v<EventPayload> == kEventTypeNames.size());

// The tag of the payload's variant (the `type` column of stored events).
std::string_view event_type_name(const EventPayload& payload);
// The variant index of a tag, or the unknown-variant error listing all 25 tags.
std::expected<std::size_t, JsonError> read_event_payload_tag(std::string_view tag);

// Reads one complete JSON text: an object with "type" anywhere among its members,
// or a flat array whose first element is the tag. The program's own stored payloads
// read so, whatever an earlier version held in them.
std::expected<EventPayload, JsonError> read_event_payload(std::string_view text);
// The same for a payload from outside (another installation's event): a field past
// the bound its variant declares fails with the refusal that names it (over_bound).
std::expected<EventPayload, JsonError> read_outside_event_payload(std::string_view text);

// Compact text: "type" first, then the variant's fields in declared order.
std::string event_payload_to_json(const EventPayload& payload);
void write_event_payload(JsonWriter& writer, const EventPayload& payload);
// The value form: the same members, objects keyed in ascending byte order.
nlohmann::json event_payload_to_value(const EventPayload& payload);

}  // namespace corvanite
