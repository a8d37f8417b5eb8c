// The field descriptors of the page's event payloads (page_events.h), in
// declared order (see json_fields.h for the rules). Internal to src/model and the
// page's generated types.
#pragma once

#include "model/json_fields.h"
#include "model/page_events.h"

namespace corvanite::json_detail {

// The member pointer ties each key to its field, so renaming a member without changing this line
// fails to compile. Changing a key string still compiles, but changes what the page receives.
CORVANITE_JSON_SHAPE(TaskUpdated, "",
    required_field<&TaskUpdated::project_id>("projectId"),
    required_field<&TaskUpdated::task_id>("taskId"));

// emit_tasks_updated sends nothing for an empty list, so a payload it sends has at least one id in
// taskIds.
CORVANITE_JSON_SHAPE(TasksUpdated, "",
    required_field<&TasksUpdated::project_id>("projectId"),
    required_field<&TasksUpdated::task_ids>("taskIds"));

// PlanningOutput has the same two keys, so only the channel tells the two payloads apart.
CORVANITE_JSON_SHAPE(SessionOutput, "",
    required_field<&SessionOutput::task_id>("taskId"),
    required_field<&SessionOutput::data>("data"));

CORVANITE_JSON_SHAPE(SessionExit, "",
    required_field<&SessionExit::task_id>("taskId"),
    required_field<&SessionExit::reason>("reason"));

// The nullable fields are the std::optional members: error has no value on success, and exitCode
// none when the run gave no exit status.
CORVANITE_JSON_SHAPE(HeadlessRunDone, "",
    required_field<&HeadlessRunDone::task_id>("taskId"),
    required_field<&HeadlessRunDone::kind>("kind"),
    required_field<&HeadlessRunDone::success>("success"),
    nullable_field<&HeadlessRunDone::error>("error"),
    nullable_field<&HeadlessRunDone::exit_code>("exitCode"));

CORVANITE_JSON_SHAPE(PermissionState, "",
    required_field<&PermissionState::project_id>("projectId"),
    required_field<&PermissionState::task_id>("taskId"),
    required_field<&PermissionState::waiting>("waiting"));

// Same keys as TaskUpdated; the channel alone carries the difference in meaning.
CORVANITE_JSON_SHAPE(ShouldStop, "",
    required_field<&ShouldStop::project_id>("projectId"),
    required_field<&ShouldStop::task_id>("taskId"));

// toolInput is a JSON value of its own, nested in the payload rather than sent as a string of
// JSON. The last two fields are optional: a call may have no rule to offer, and a size is given
// only for a call sent cut.
CORVANITE_JSON_SHAPE(ApprovalRequest, "",
    required_field<&ApprovalRequest::project_id>("projectId"),
    required_field<&ApprovalRequest::task_id>("taskId"),
    required_field<&ApprovalRequest::request_id>("requestId"),
    required_field<&ApprovalRequest::tool_name>("toolName"),
    required_field<&ApprovalRequest::tool_input>("toolInput"),
    required_field<&ApprovalRequest::cwd>("cwd"),
    nullable_field<&ApprovalRequest::always_allow_rule>("alwaysAllowRule"),
    nullable_field<&ApprovalRequest::whole_input_bytes>("wholeInputBytes"));

CORVANITE_JSON_SHAPE(ApprovalResolved, "",
    required_field<&ApprovalResolved::project_id>("projectId"),
    required_field<&ApprovalResolved::task_id>("taskId"),
    required_field<&ApprovalResolved::request_id>("requestId"));

CORVANITE_JSON_SHAPE(PlanningOutput, "",
    required_field<&PlanningOutput::task_id>("taskId"),
    required_field<&PlanningOutput::data>("data"));

// Ends like HeadlessRunDone but has no kind; both are filled by the same helpers in
// page_events.cc.
CORVANITE_JSON_SHAPE(PlanningDone, "",
    required_field<&PlanningDone::task_id>("taskId"),
    required_field<&PlanningDone::success>("success"),
    nullable_field<&PlanningDone::error>("error"),
    nullable_field<&PlanningDone::exit_code>("exitCode"));

// The emitter fills the record by the member order of the struct, not by the order of these lines.
CORVANITE_JSON_SHAPE(GitProgressStep, "",
    required_field<&GitProgressStep::task_id>("taskId"),
    required_field<&GitProgressStep::phase>("phase"),
    required_field<&GitProgressStep::repo>("repo"),
    required_field<&GitProgressStep::message>("message"));

}  // namespace corvanite::json_detail
