#include "model/content_bounds.h"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "model/event_shapes.h"
#include "util/text.h"

namespace corvanite {
namespace {

// The bound of each text member of the payloads and of the records they carry, and of
// each list; a member that check_value meets without one fails the build.
template <auto Member>
inline constexpr ContentBound kBoundOf{};
template <auto Member>
inline constexpr ContentBound kEntriesOf{};

#define CORVANITE_TEXT_BOUND(member, bound) \
  template <>                               \
  inline constexpr ContentBound kBoundOf<&member> = bound
#define CORVANITE_LIST_BOUND(member, bound) \
  template <>                               \
  inline constexpr ContentBound kEntriesOf<&member> = bound

CORVANITE_TEXT_BOUND(TaskCreated::title, kTitleBound);
CORVANITE_TEXT_BOUND(TaskCreated::parent_id, kParentIdBound);
CORVANITE_TEXT_BOUND(TitleChanged::title, kTitleBound);
CORVANITE_TEXT_BOUND(DescriptionChanged::description, kDescriptionBound);
CORVANITE_TEXT_BOUND(StateChanged::reason, kStateReasonBound);
CORVANITE_TEXT_BOUND(AssigneeChanged::assignee, kAssigneeBound);
CORVANITE_TEXT_BOUND(LabelAdded::label, kLabelBound);
CORVANITE_TEXT_BOUND(LabelRemoved::label, kLabelBound);
CORVANITE_TEXT_BOUND(InitiativeChanged::initiative, kInitiativeBound);
CORVANITE_TEXT_BOUND(ModelChanged::model, kModelBound);
CORVANITE_TEXT_BOUND(CommentAdded::comment_id, kCommentIdBound);
CORVANITE_TEXT_BOUND(CommentAdded::body, kCommentBound);
CORVANITE_TEXT_BOUND(CodeRef::repo, kCodeRefRepoBound);
CORVANITE_TEXT_BOUND(CodeRef::path, kCodeRefPathBound);
CORVANITE_TEXT_BOUND(CodeRef::symbol, kCodeRefSymbolBound);
CORVANITE_TEXT_BOUND(CodeRef::authored_sha, kAuthoredShaBound);
CORVANITE_TEXT_BOUND(CodeRefRemoved::repo, kCodeRefRepoBound);
CORVANITE_TEXT_BOUND(CodeRefRemoved::path, kCodeRefPathBound);
CORVANITE_TEXT_BOUND(CodeRefRemoved::symbol, kCodeRefSymbolBound);
CORVANITE_TEXT_BOUND(SessionStarted::session_id, kSessionIdBound);
CORVANITE_TEXT_BOUND(SessionStarted::workspace, kWorkspaceBound);
CORVANITE_TEXT_BOUND(SessionStarted::transcript_cursor, kTranscriptCursorBound);
CORVANITE_TEXT_BOUND(SessionStopped::session_id, kSessionIdBound);
CORVANITE_TEXT_BOUND(SessionStopped::reason, kStopReasonBound);
CORVANITE_TEXT_BOUND(SessionStopped::transcript_cursor, kTranscriptCursorBound);
CORVANITE_TEXT_BOUND(SessionPaused::session_id, kSessionIdBound);
CORVANITE_TEXT_BOUND(SessionPaused::transcript_cursor, kTranscriptCursorBound);
CORVANITE_TEXT_BOUND(SessionResumed::session_id, kSessionIdBound);
CORVANITE_TEXT_BOUND(SessionResumed::transcript_cursor, kTranscriptCursorBound);
CORVANITE_TEXT_BOUND(CommitRecord::repo, kCommitRepoBound);
CORVANITE_TEXT_BOUND(CommitRecord::sha, kCommitShaBound);
CORVANITE_TEXT_BOUND(CommitRecord::short_sha, kShortShaBound);
CORVANITE_TEXT_BOUND(CommitRecord::message, kCommitMessageBound);
CORVANITE_TEXT_BOUND(CommitRecord::author, kCommitAuthorBound);
CORVANITE_TEXT_BOUND(CommitRecord::files, kCommitFileBound);
CORVANITE_LIST_BOUND(CommitRecord::files, kCommitFilesBound);
CORVANITE_TEXT_BOUND(PlanningSessionStarted::session_id, kSessionIdBound);
CORVANITE_TEXT_BOUND(ReviewCommentAdded::comment_id, kCommentIdBound);
CORVANITE_TEXT_BOUND(ReviewCommentAdded::body, kReviewCommentBound);
CORVANITE_TEXT_BOUND(ReviewCommentAdded::file, kReviewFileBound);
CORVANITE_TEXT_BOUND(PullRequest::repo, kPullRequestRepoBound);
CORVANITE_TEXT_BOUND(PullRequest::url, kPullRequestUrlBound);
CORVANITE_TEXT_BOUND(Merged::summary, kMergeSummaryBound);
CORVANITE_LIST_BOUND(Merged::commits, kMergedReposBound);
CORVANITE_TEXT_BOUND(MergeRecord::repo, kMergeRepoBound);
CORVANITE_TEXT_BOUND(MergeRecord::sha, kMergeShaBound);
CORVANITE_TEXT_BOUND(MergeRecord::short_sha, kMergeShortShaBound);
CORVANITE_TEXT_BOUND(Rebased::base, kRebaseBaseBound);
CORVANITE_TEXT_BOUND(Rebased::repo, kRebaseRepoBound);
CORVANITE_TEXT_BOUND(Rebased::old_head, kRebaseHeadBound);
CORVANITE_TEXT_BOUND(Rebased::new_head, kRebaseHeadBound);
CORVANITE_TEXT_BOUND(ToolCallResolved::tool_name, kToolNameBound);

#undef CORVANITE_TEXT_BOUND
#undef CORVANITE_LIST_BOUND

template <class T>
inline constexpr bool kIsVector = false;
template <class T>
inline constexpr bool kIsVector<std::vector<T>> = true;

template <class Record>
Result<void> check_record(const Record& record);

// One member's value (or an element of it) against the member's bounds.
template <auto Member, class Value>
Result<void> check_value(const Value& value) {
  if constexpr (std::is_same_v<Value, std::string>) {
    static_assert(kBoundOf<Member>.max > 0, "a text field without a bound in the table");
    return check_bound(kBoundOf<Member>, value);
  } else if constexpr (json_detail::kIsOptional<Value>) {
    if (!value) return {};
    return check_value<Member>(*value);
  } else if constexpr (kIsVector<Value>) {
    static_assert(kEntriesOf<Member>.max > 0, "a list without a bound in the table");
    CORVANITE_TRY(check_entries(kEntriesOf<Member>, value.size()));
    for (const auto& element : value) CORVANITE_TRY(check_value<Member>(element));
    return {};
  } else if constexpr (json_detail::ShapedRecord<Value>) {
    return check_record(value);
  } else {
    return {};  // numbers, flags and enumerations, fixed in size
  }
}

// Every field in declared order, the first over its bound reported.
template <class Record>
Result<void> check_record(const Record& record) {
  Result<void> result;
  json_detail::each_field_while<Record>([&](auto index) {
    using Field = json_detail::FieldAt<Record, decltype(index)::value>;
    result = check_value<Field::member>(record.*Field::member);
    return result.has_value();
  });
  return result;
}

std::string_view unit_name(BoundUnit unit) {
  switch (unit) {
    case BoundUnit::Characters: return "characters";
    case BoundUnit::Bytes: return "bytes";
    case BoundUnit::Entries: return "entries";
  }
  return "";
}

std::unexpected<Error> over_bound(std::string_view name, const ContentBound& bound) {
  return std::unexpected(Error::other(std::string(name) + " is longer than " + std::to_string(bound.max) + " " +
                                      std::string(unit_name(bound.unit))));
}

// What a refusal calls what the event brings to its task, and how it counts.
struct TaskAddition {
  std::string_view name;
  TaskGrowth growth = TaskGrowth::None;
};

struct AdditionOf {
  TaskAddition operator()(const TaskCreated&) const { return {"creation", TaskGrowth::Content}; }
  TaskAddition operator()(const TitleChanged&) const { return {"title", TaskGrowth::Content}; }
  TaskAddition operator()(const DescriptionChanged&) const { return {"description", TaskGrowth::Content}; }
  TaskAddition operator()(const StateChanged& p) const {
    // The attention reason is one slot of the task, which the next state empties.
    if (p.reason && p.reason->size() > kRecordReasonBytes) return {"state reason", TaskGrowth::Content};
    return {"state", TaskGrowth::Record};
  }
  TaskAddition operator()(const PriorityChanged&) const { return {"priority", TaskGrowth::Record}; }
  TaskAddition operator()(const AssigneeChanged&) const { return {"assignee", TaskGrowth::Content}; }
  TaskAddition operator()(const LabelAdded&) const { return {"label", TaskGrowth::Content}; }
  TaskAddition operator()(const LabelRemoved&) const { return {"label removal", TaskGrowth::None}; }
  TaskAddition operator()(const InitiativeChanged&) const { return {"initiative", TaskGrowth::Content}; }
  TaskAddition operator()(const ModelChanged&) const { return {"model", TaskGrowth::Content}; }
  TaskAddition operator()(const CommentAdded&) const { return {"comment", TaskGrowth::Content}; }
  TaskAddition operator()(const CodeRefAdded&) const { return {"code reference", TaskGrowth::Content}; }
  TaskAddition operator()(const CodeRefRemoved&) const { return {"code reference removal", TaskGrowth::None}; }
  TaskAddition operator()(const SessionStarted&) const { return {"session", TaskGrowth::Record}; }
  // The session's flags only.
  TaskAddition operator()(const SessionStopped&) const { return {"session stop", TaskGrowth::None}; }
  TaskAddition operator()(const SessionPaused&) const { return {"session pause", TaskGrowth::None}; }
  TaskAddition operator()(const SessionResumed&) const { return {"session resume", TaskGrowth::None}; }
  TaskAddition operator()(const CommitRecorded&) const { return {"commit", TaskGrowth::Content}; }
  TaskAddition operator()(const PlanningSessionStarted&) const { return {"planning session", TaskGrowth::Record}; }
  // Kept in the log only; the log's own bound counts it (kMaxTaskLogBytes).
  TaskAddition operator()(const ReviewCommentAdded&) const { return {"review comment", TaskGrowth::None}; }
  TaskAddition operator()(const PrCreated&) const { return {"pull request", TaskGrowth::Content}; }
  TaskAddition operator()(const Merged&) const { return {"merge", TaskGrowth::Record}; }
  TaskAddition operator()(const Rebased&) const { return {"rebase", TaskGrowth::None}; }
  TaskAddition operator()(const NumberAssigned&) const { return {"number", TaskGrowth::Record}; }
  TaskAddition operator()(const ToolCallResolved&) const { return {"tool call", TaskGrowth::Record}; }
};

TaskAddition addition_of(const EventPayload& payload) { return std::visit(AdditionOf{}, payload); }

}  // namespace

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool within_bound(const ContentBound& bound, std::string_view text) {
  // No text has more code points than bytes: they are counted only past the bound.
  if (text.size() <= bound.max) return true;
  return bound.unit == BoundUnit::Characters && count_code_points(text) <= bound.max;
}

std::string cut_to_bound(const ContentBound& bound, std::string text) {
  if (within_bound(bound, text)) return text;
  constexpr std::string_view kEllipsis = "…";
  // Keep as many code points (or bytes) as leave room for the ellipsis, then step
  // back to the start of a character.
  std::size_t keep = 0;
  if (bound.unit == BoundUnit::Characters) {
    for (std::size_t points = 0; keep < text.size(); ++keep) {
      if ((static_cast<unsigned char>(text[keep]) & 0xC0) != 0x80 && ++points == bound.max) break;
    }
  } else {
    keep = bound.max > kEllipsis.size() ? bound.max - kEllipsis.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  text.resize(keep);
  return text + std::string(kEllipsis);
}

void fit_commit_record(CommitRecord& commit) {
  commit.message = cut_to_bound(kCommitMessageBound, std::move(commit.message));
  commit.author = cut_to_bound(kCommitAuthorBound, std::move(commit.author));
  if (commit.files.size() > kCommitFilesBound.max) commit.files.resize(kCommitFilesBound.max);
  std::erase_if(commit.files, [](const std::string& file) { return !within_bound(kCommitFileBound, file); });
}

Result<void> check_bound_as(std::string_view name, const ContentBound& bound, std::string_view text) {
  if (within_bound(bound, text)) return {};
  return over_bound(name, bound);
}

Result<void> check_bound(const ContentBound& bound, std::string_view text) {
  return check_bound_as(bound.field, bound, text);
}

Result<void> check_entries(const ContentBound& bound, std::size_t entries) {
  if (entries <= bound.max) return {};
  return over_bound(bound.field, bound);
}

Result<void> check_payload_bounds(const EventPayload& payload) {
  return std::visit([](const auto& fields) { return check_record(fields); }, payload);
}

TaskGrowth task_growth(const EventPayload& payload) { return addition_of(payload).growth; }

bool grows_task(const EventPayload& payload) { return task_growth(payload) != TaskGrowth::None; }

Result<void> check_task_room(std::int64_t task_number, std::size_t before_bytes, std::size_t after_bytes,
                             const EventPayload& payload) {
  const TaskAddition addition = addition_of(payload);
  const bool record = addition.growth == TaskGrowth::Record;
  const std::size_t most = record ? kMaxStoredTaskBytes : kMaxTaskBytes;
  if (after_bytes <= most || after_bytes <= before_bytes || addition.growth == TaskGrowth::None) return {};
  return std::unexpected(Error::other("task " + std::to_string(task_number) + " is full: a task holds at most " +
                                      std::to_string(most) + " bytes" +
                                      (record ? " with the program's own records" : "") + ", and this " +
                                      std::string(addition.name) + " would take it past that"));
}

bool is_hex_colour(std::string_view text) {
  if (text.size() != 4 && text.size() != 7) return false;
  if (text.front() != '#') return false;
  for (const char c : text.substr(1)) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

}  // namespace corvanite
