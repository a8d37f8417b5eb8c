// The field descriptors of an event of a task's log and of the 25 variants of its
// payload, in declared order, each payload field with its bound (see json_fields.h
// for the rules; the bounds are model/content_bounds.h's). The payload's tag
// and framing are event_payload.cc's. Internal to src/model and the page's
// generated types; nothing here holds state.
#pragma once

#include "model/event.h"
#include "model/record_shapes.h"

namespace corvanite::json_detail {

// One line per field, in declared order; the rule decides what a missing key,
// a null and the end of the array form mean (json_fields.h).
#define CORVANITE_PAYLOAD_SHAPE(Variant, ...) \
  CORVANITE_JSON_SHAPE(Variant, "struct variant EventPayload::" #Variant, __VA_ARGS__)

// A key is the stored and wire name, so it cannot follow a member's rename. An object key that
// matches no field is skipped, and a required field then fails as missing. parentId is nullable:
// it is written as null when absent, and an object without it reads as absent, but the array form
// must still hold its position.
CORVANITE_PAYLOAD_SHAPE(TaskCreated,
    required_field<&TaskCreated::number>("number", kTaskNumberBound),
    required_field<&TaskCreated::title>("title", kTitleBound),
    nullable_field<&TaskCreated::parent_id>("parentId", kParentIdBound));
// The bound is checked only when the reading enforces bounds. Stored text is held to the int64
// range alone.
CORVANITE_PAYLOAD_SHAPE(NumberAssigned,
    required_field<&NumberAssigned::number>("number", kTaskNumberBound));
CORVANITE_PAYLOAD_SHAPE(TitleChanged,
    required_field<&TitleChanged::title>("title", kTitleBound));
CORVANITE_PAYLOAD_SHAPE(DescriptionChanged,
    required_field<&DescriptionChanged::description>("description", kDescriptionBound));
// state takes no bound because an enumeration is limited by its names. A null reason reads as
// absent, so {"reason": null} is accepted but the key is gone when the event is written again.
CORVANITE_PAYLOAD_SHAPE(StateChanged,
    required_field<&StateChanged::state>("state"),
    omitted_field<&StateChanged::reason>("reason", kStateReasonBound));
CORVANITE_PAYLOAD_SHAPE(PriorityChanged,
    required_field<&PriorityChanged::priority>("priority"));
// An object without the assignee key reads the same as an explicit null, since a missing key is an
// error only for required fields. Writing puts the null in.
CORVANITE_PAYLOAD_SHAPE(AssigneeChanged,
    nullable_field<&AssigneeChanged::assignee>("assignee", kAssigneeBound));
// Adding and removing share one key and one bound, so a label accepted by one is accepted by the
// other.
CORVANITE_PAYLOAD_SHAPE(LabelAdded,
    required_field<&LabelAdded::label>("label", kLabelBound));
CORVANITE_PAYLOAD_SHAPE(LabelRemoved,
    required_field<&LabelRemoved::label>("label", kLabelBound));
CORVANITE_PAYLOAD_SHAPE(InitiativeChanged,
    nullable_field<&InitiativeChanged::initiative>("initiative", kInitiativeBound));
CORVANITE_PAYLOAD_SHAPE(ModelChanged,
    nullable_field<&ModelChanged::model>("model", kModelBound));
// kind is an enumeration and must be given no bound, or the declaration does not compile. An
// unknown kind fails the reading instead of counting as absent.
CORVANITE_PAYLOAD_SHAPE(CommentAdded,
    required_field<&CommentAdded::comment_id>("commentId", kCommentIdBound),
    required_field<&CommentAdded::body>("body", kCommentBound),
    omitted_field<&CommentAdded::kind>("kind"));
// The nested record is bounded by its own shape's fields, so no bound stands here.
CORVANITE_PAYLOAD_SHAPE(CodeRefAdded,
    required_field<&CodeRefAdded::code_ref>("codeRef"));
CORVANITE_PAYLOAD_SHAPE(CodeRefRemoved,
    required_field<&CodeRefRemoved::repo>("repo", kCodeRefRepoBound),
    required_field<&CodeRefRemoved::path>("path", kCodeRefPathBound),
    nullable_field<&CodeRefRemoved::symbol>("symbol", kCodeRefSymbolBound));
// The omitted cursor comes last, so an array form may stop after workspace. A field placed after
// it would make its position matter.
CORVANITE_PAYLOAD_SHAPE(SessionStarted,
    required_field<&SessionStarted::session_id>("sessionId", kSessionIdBound),
    required_field<&SessionStarted::workspace>("workspace", kWorkspaceBound),
    omitted_field<&SessionStarted::transcript_cursor>("transcriptCursor", kTranscriptCursorBound));
CORVANITE_PAYLOAD_SHAPE(SessionStopped,
    required_field<&SessionStopped::session_id>("sessionId", kSessionIdBound),
    required_field<&SessionStopped::reason>("reason", kStopReasonBound),
    omitted_field<&SessionStopped::transcript_cursor>("transcriptCursor", kTranscriptCursorBound));
CORVANITE_PAYLOAD_SHAPE(SessionPaused,
    required_field<&SessionPaused::session_id>("sessionId", kSessionIdBound),
    omitted_field<&SessionPaused::transcript_cursor>("transcriptCursor", kTranscriptCursorBound));
CORVANITE_PAYLOAD_SHAPE(SessionResumed,
    required_field<&SessionResumed::session_id>("sessionId", kSessionIdBound),
    omitted_field<&SessionResumed::transcript_cursor>("transcriptCursor", kTranscriptCursorBound));
// The two variants that are records of a task read and write their fields.
template <>
struct JsonShape<CommitRecorded> {
  // Template specialisations do not follow inheritance, so the variant needs its own shape
  // although it derives from CommitRecord. This name is the variant's, not the base's.
  static constexpr std::string_view name = "CommitRecorded";
  // Spelled as CORVANITE_PAYLOAD_SHAPE would build it, so the errors of this variant read like
  // those of the others.
  static constexpr std::string_view expecting = "struct variant EventPayload::CommitRecorded";
  // The descriptors point to members of the base, which also work on the derived object. A field
  // added to, or moved in, the CommitRecord shape therefore changes this event's stored form as
  // well.
  static constexpr auto fields = JsonShape<CommitRecord>::fields;
};
CORVANITE_PAYLOAD_SHAPE(PlanningSessionStarted,
    required_field<&PlanningSessionStarted::session_id>("sessionId", kSessionIdBound));
// line is held to uint32 first, then to its bound when bounds are enforced: -1 is an invalid value
// even in stored text. file and line are both written as null when absent.
CORVANITE_PAYLOAD_SHAPE(ReviewCommentAdded,
    required_field<&ReviewCommentAdded::comment_id>("commentId", kCommentIdBound),
    required_field<&ReviewCommentAdded::body>("body", kReviewCommentBound),
    nullable_field<&ReviewCommentAdded::file>("file", kReviewFileBound),
    nullable_field<&ReviewCommentAdded::line>("line", kReviewLineBound));
// Built like CommitRecorded above: the variant's own name and error text over the fields of
// PullRequest.
template <>
struct JsonShape<PrCreated> {
  static constexpr std::string_view name = "PrCreated";
  static constexpr std::string_view expecting = "struct variant EventPayload::PrCreated";
  static constexpr auto fields = JsonShape<PullRequest>::fields;
};
// A missing commits key leaves the list empty, but a null is a type error. An empty list is
// written as []. The bound limits only the number of entries; each entry is bounded by its own
// fields.
CORVANITE_PAYLOAD_SHAPE(Merged,
    required_field<&Merged::summary>("summary", kMergeSummaryBound),
    defaulted_field<&Merged::commits>("commits", kMergedReposBound));
// ai is required although its member defaults to false. An array form may stop after ai, but one
// that gives newHead must fill the repo and oldHead positions, with null if need be.
CORVANITE_PAYLOAD_SHAPE(Rebased,
    required_field<&Rebased::base>("base", kRebaseBaseBound),
    required_field<&Rebased::ai>("ai"),
    omitted_field<&Rebased::repo>("repo", kRebaseRepoBound),
    omitted_field<&Rebased::old_head>("oldHead", kRebaseHeadBound),
    omitted_field<&Rebased::new_head>("newHead", kRebaseHeadBound));
CORVANITE_PAYLOAD_SHAPE(ToolCallResolved,
    required_field<&ToolCallResolved::tool_name>("toolName", kToolNameBound),
    required_field<&ToolCallResolved::decision>("decision"));

#undef CORVANITE_PAYLOAD_SHAPE

// A payload is written with its tag first (event_payload.cc).
template <>
struct JsonCodec<EventPayload> {
  // With write alone, a record holding a payload can be written as text, but reading it or
  // building its value tree through these templates would not compile.
  static void write(JsonWriter& w, const EventPayload& payload) { write_event_payload(w, payload); }
};

// The empty expecting text suits a record that is only written; a type error raised while reading
// one would name nothing after "expected".
CORVANITE_JSON_SHAPE(Hlc, "",
    required_field<&Hlc::wall>("wall"),
    required_field<&Hlc::counter>("counter"));

// Compact text keeps this order, so moving a line changes the output. hlc becomes a nested object
// and payload goes through its own codec.
CORVANITE_JSON_SHAPE(Event, "",
    required_field<&Event::id>("id"),
    required_field<&Event::task_id>("taskId"),
    required_field<&Event::seq>("seq"),
    required_field<&Event::hlc>("hlc"),
    required_field<&Event::replica_id>("replicaId"),
    required_field<&Event::actor>("actor"),
    required_field<&Event::timestamp>("timestamp"),
    required_field<&Event::payload>("payload"));

}  // namespace corvanite::json_detail
