/*
 * Carries out the changes an agent asks for through MCP, on its session's task or on others of the
 * project. A tool name is looked up in one table of function pointers, and the tool found reads
 * its arguments, records events and returns a sentence for the agent. Simple changes to the
 * session's task go through append_tool_event. The other tools lease the project's store, append
 * event by event and call emit_task_updated once the last append has succeeded. Both ways into
 * needs_attention share route_to_needs_attention, which adapts to a task that is nearly full.
 */
#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "mcp/mcp_shapes.h"
#include "mcp/task_tools.h"
#include "mcp/tool_events.h"
#include "model/task.h"
#include "store/connection_pool.h"
#include "store/task_room.h"
#include "store/task_reads.h"
#include "util/clock.h"
#include "util/text.h"
#include "util/uuid.h"

namespace corvanite {

namespace {

// update_status hands both texts to route_to_needs_attention: this one becomes the agent's
// comment, the next the reason of the state change recorded as the system.
constexpr std::string_view kNoChangesComment =
    "Agent reported the task done, but no changes were found in the worktree.";
constexpr std::string_view kNoChangesReason =
    "The agent reported the task done, but no changes were found in the worktree.";

// Turns the argument's word into a Priority. An unknown word comes back as an error that repeats
// it and lists the allowed ones.
Result<Priority> parse_priority(const std::string& text) {
  if (auto priority = priority_from_name(text)) return *priority;
  return std::unexpected(
      Error::mcp("invalid priority '" + text + "' (allowed: none, low, medium, high, urgent)"));
}

// Each call draws a new id, so two comments built from the same text are still different comments.
// Code that measures a comment and then appends it must keep the one object if the id is to match.
CommentAdded new_comment(std::string body, std::optional<CommentKind> kind = std::nullopt) {
  return CommentAdded{.comment_id = new_uuid(), .body = std::move(body), .kind = kind};
}

// What create_subtask notes on the session's task.
CommentAdded sub_task_comment(std::string_view title, std::int64_t number) {
  // Title "Fix login" with number 12 gives "Created sub-task: Fix login (12)".
  return new_comment("Created sub-task: " + std::string(title) + " (" + std::to_string(number) + ")");
}

// Every tool reads its arguments whole (mcp_shapes.h) before it records anything, so
// that a refused call records nothing.

// The seven tools that record one event on the session's task.

Result<std::string> set_title(McpServerState& state, const McpSession& session, const nlohmann::json& args) {
  // Not const, so that the text can be moved into the event instead of copied; the other
  // single-event tools do the same with their strings.
  auto read = CORVANITE_TRY(read_arguments<TitleArgument>(args));
  CORVANITE_TRY(append_tool_event(state, session, TitleChanged{std::move(read.title)}));
  return std::string("Title updated.");
}

Result<std::string> set_description(McpServerState& state, const McpSession& session,
                                    const nlohmann::json& args) {
  auto read = CORVANITE_TRY(read_arguments<DescriptionArgument>(args));
  CORVANITE_TRY(append_tool_event(state, session, DescriptionChanged{std::move(read.description)}));
  return std::string("Description updated.");
}

Result<std::string> set_priority(McpServerState& state, const McpSession& session, const nlohmann::json& args) {
  const auto read = CORVANITE_TRY(read_arguments<PriorityArgument>(args));
  // The word is resolved before the append, so an unknown priority ends the call with nothing
  // recorded.
  const Priority priority = CORVANITE_TRY(parse_priority(read.priority));
  CORVANITE_TRY(append_tool_event(state, session, PriorityChanged{priority}));
  return "Priority set to " + std::string(priority_name(priority)) + ".";
}

// Blank text clears the initiative; other text is kept exactly, spaces included.
Result<std::string> set_initiative(McpServerState& state, const McpSession& session,
                                   const nlohmann::json& args) {
  auto read = CORVANITE_TRY(read_arguments<InitiativeArgument>(args));
  std::optional<std::string> initiative;
  // The trimmed text serves for the test only. " Q3 " is recorded with both spaces, while "   "
  // leaves the optional empty and so records a cleared initiative.
  if (!trim_white_space(read.initiative).empty()) initiative = std::move(read.initiative);
  CORVANITE_TRY(append_tool_event(state, session, InitiativeChanged{std::move(initiative)}));
  return std::string("Initiative updated.");
}

Result<std::string> add_label(McpServerState& state, const McpSession& session, const nlohmann::json& args) {
  auto read = CORVANITE_TRY(read_arguments<LabelArgument>(args));
  CORVANITE_TRY(append_tool_event(state, session, LabelAdded{std::move(read.label)}));
  return std::string("Label added.");
}

Result<std::string> remove_label(McpServerState& state, const McpSession& session, const nlohmann::json& args) {
  auto read = CORVANITE_TRY(read_arguments<LabelArgument>(args));
  CORVANITE_TRY(append_tool_event(state, session, LabelRemoved{std::move(read.label)}));
  return std::string("Label removed.");
}

Result<std::string> remove_code_reference(McpServerState& state, const McpSession& session,
                                          const nlohmann::json& args) {
  auto place = CORVANITE_TRY(read_arguments<CodeRefPlaceArguments>(args));
  // The removal names its reference by repository, path and symbol; a commit or line hint plays no
  // part in it.
  CORVANITE_TRY(append_tool_event(
      state, session, CodeRefRemoved{std::move(place.repo), std::move(place.path), std::move(place.symbol)}));
  return std::string("Code reference removed.");
}

// The tools that record several events or work on another task. Each event is its
// own append: a later failure keeps what was recorded and announces nothing.

Result<std::string> create_task(McpServerState& state, const McpSession& session, const nlohmann::json& args) {
  const auto read = CORVANITE_TRY(read_arguments<NewTaskArguments>(args));
  const std::string& title = read.title;
  // A missing description and an empty one are treated alike: neither records a DescriptionChanged
  // event below.
  const std::string description = read.description.value_or("");
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  const Actor agent = agent_actor(session);
  // The nullopt stands where create_subtask passes the session's task, so this task gets no
  // parent.
  const auto task_id =
      CORVANITE_TRY(create_tool_task(*store, session.project_id, agent, title, std::nullopt, now_millis()));
  if (!description.empty()) CORVANITE_TRY(append_now(*store, task_id, agent, DescriptionChanged{description}));
  // The task is read back because the answer gives its number, which create_tool_task does not
  // return. A failure here returns an error although the task already exists.
  const Task task = CORVANITE_TRY(load_task(*store, task_id));
  emit_task_updated(state, session);
  return "Task created: " + task.title + " (ID: " + task.id + ", Number: " + std::to_string(task.number) + ")";
}

Result<std::string> update_task(McpServerState& state, const McpSession& session, const nlohmann::json& args) {
  auto read = CORVANITE_TRY(read_arguments<UpdateTaskArguments>(args));
  // The id is moved out because the answer needs it at the end; the references below still point
  // into `read`, which must therefore outlive them.
  const std::string task_id = std::move(read.task_id);
  auto& title = read.title;
  auto& description = read.description;
  const auto& priority_text = read.priority;
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  // The loaded task is not used. The call is here to end with an error, before the first append,
  // when the id cannot be loaded.
  CORVANITE_TRY(load_task(*store, task_id));
  const Actor agent = agent_actor(session);
  // Holds views of string literals, which live as long as the program, in the order the fields are
  // applied.
  std::vector<std::string_view> changed;
  if (title) {
    CORVANITE_TRY(append_now(*store, task_id, agent, TitleChanged{std::move(*title)}));
    changed.push_back("title");
  }
  // The test is whether the field was given, not whether it has text: an empty description is
  // recorded and so replaces the old one, unlike in create_task.
  if (description) {
    CORVANITE_TRY(append_now(*store, task_id, agent, DescriptionChanged{std::move(*description)}));
    changed.push_back("description");
  }
  if (priority_text) {
    const Priority priority = CORVANITE_TRY(parse_priority(*priority_text));
    CORVANITE_TRY(append_now(*store, task_id, agent, PriorityChanged{priority}));
    changed.push_back("priority");
  }
  // Empty here means that none of the three branches ran, so nothing was appended and the error
  // leaves the task as it was.
  if (changed.empty()) {
    return std::unexpected(
        Error::mcp("no fields to update (pass at least one of: title, description, priority)"));
  }
  emit_task_updated(state, session);
  std::string names;
  // The separator goes before each name but the first: title and priority give "title, priority".
  for (std::string_view name : changed) names += (names.empty() ? "" : ", ") + std::string(name);
  return "Task " + task_id + " updated (" + names + ").";
}

Result<std::string> add_comment(McpServerState& state, const McpSession& session, const nlohmann::json& args) {
  auto read = CORVANITE_TRY(read_arguments<CommentArguments>(args));
  std::optional<CommentKind> kind;
  // Only "answer" sets a kind; with other text that the argument reading lets through, the comment
  // carries none.
  if (read.kind == "answer") kind = CommentKind::Answer;
  CORVANITE_TRY(append_tool_event(state, session, new_comment(std::move(read.body), kind)));
  return std::string("Comment added.");
}

// Moves the session's task to needs_attention (system) after the agent's comment. A
// task too full for the comment moves all the same: the comment is left out, and a
// reason too long for what is left is cut to one the task keeps as a record of its
// state (kRecordReasonBytes); what the tool answers after its own text says so.
Result<std::string> route_to_needs_attention(ProjectStore& store, const McpSession& session, std::string comment,
                                             std::string reason) {
  // Built once and used for both the check and the append, so that what is measured is exactly
  // what is recorded, id included.
  const CommentAdded note = new_comment(std::move(comment));
  const Actor agent = agent_actor(session);
  std::string left_out;
  // A failed check does not end the call: its message goes into the answer and the move still
  // follows. A failed append does end it, before the state has changed.
  if (auto room = check_room_for(store, session.task_id, agent, note, now_millis()); room) {
    CORVANITE_TRY(append_now(store, session.task_id, agent, note));
  } else {
    left_out = " Its comment was left out: " + room.error().message() + ".";
  }
  StateChanged moved{TaskState::NeedsAttention, std::move(reason)};
  // Measured after the comment was appended, so the comment's bytes already count against the room
  // left for the state.
  if (auto room = check_room_for(store, session.task_id, Actor::system(), moved, now_millis()); !room) {
    static constexpr ContentBound kRecordReason{"reason", kRecordReasonBytes, BoundUnit::Bytes};
    // The cut counts bytes, as the limit between content and record does. A plain reason of 1,500
    // bytes keeps 997 and gains the three-byte ellipsis, 1,000 in all, which task_growth counts as
    // a record and no longer as content.
    moved.reason = cut_to_bound(kRecordReason, std::move(*moved.reason));
    left_out += " Its reason was cut: " + room.error().message() + ".";
  }
  CORVANITE_TRY(append_now(store, session.task_id, Actor::system(), moved));
  return left_out;
}

// in_review is honoured only when the worktrees hold work; otherwise the task goes
// to needs_attention so that a person looks at it.
Result<std::string> update_status(McpServerState& state, const McpSession& session,
                                  const nlohmann::json& args) {
  const std::string status = CORVANITE_TRY(read_arguments<StatusArgument>(args)).status;
  // Checked before the store is leased, so a refused status touches nothing.
  if (status != "in_progress" && status != "in_review") {
    return std::unexpected(Error::mcp("status '" + status +
                                      "' is not settable by an agent (allowed: in_progress, in_review)"));
  }
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  if (status == "in_progress") {
    // The empty braces leave the state without a reason. This path does not look at the worktrees,
    // since work may only be starting.
    CORVANITE_TRY(append_now(*store, session.task_id, agent_actor(session), StateChanged{TaskState::InProgress, {}}));
    emit_task_updated(state, session);
    return "Status set to " + status + ".";
  }
  // Decided before any append: without changes neither a rebase nor in_review is recorded, and the
  // agent's session gets no stop signal.
  if (!worktree_has_changes(session)) {
    const std::string left_out = CORVANITE_TRY(route_to_needs_attention(
        *store, session, std::string(kNoChangesComment), std::string(kNoChangesReason)));
    emit_task_updated(state, session);
    return "No changes detected; task routed to Needs Attention for review." + left_out;
  }
  // Runs before the state change, so that a rebase it records precedes in_review in the log. It
  // stands outside CORVANITE_TRY: no result of it holds back the status.
  record_ai_rebase(state, session, *store, now_millis());
  CORVANITE_TRY(append_now(*store, session.task_id, agent_actor(session), StateChanged{TaskState::InReview, {}}));
  emit_task_updated(state, session);
  // Sent only on this path and only once in_review is stored; a failed append returns before it.
  emit_should_stop(state, session);
  return "Status set to " + status + ".";
}

Result<std::string> add_code_reference(McpServerState& state, const McpSession& session,
                                       const nlohmann::json& args) {
  auto place = CORVANITE_TRY(read_arguments<CodeRefPlaceArguments>(args));
  // The arguments name a place only, so authored_sha and line_hint stay empty in the recorded
  // reference.
  CodeRef code_ref;
  code_ref.repo = std::move(place.repo);
  code_ref.path = std::move(place.path);
  code_ref.symbol = std::move(place.symbol);
  CORVANITE_TRY(append_tool_event(state, session, CodeRefAdded{std::move(code_ref)}));
  return std::string("Code reference added.");
}

Result<std::string> report_needs_attention(McpServerState& state, const McpSession& session,
                                           const nlohmann::json& args) {
  // The reason also becomes the comment, after its prefix.
  std::string reason = CORVANITE_TRY(read_arguments<ReasonArgument>(args)).reason;
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  // `reason` is copied, not moved: the order in which arguments are initialised is not fixed, and
  // a move could empty it before the prefix is joined to it.
  const std::string left_out =
      CORVANITE_TRY(route_to_needs_attention(*store, session, std::string(kNeedsAttentionPrefix) + reason, reason));
  emit_task_updated(state, session);
  return "Task moved to Needs Attention." + left_out;
}

Result<std::string> create_subtask(McpServerState& state, const McpSession& session,
                                   const nlohmann::json& args) {
  const auto read = CORVANITE_TRY(read_arguments<NewTaskArguments>(args));
  const std::string& title = read.title;
  const std::string description = read.description.value_or("");
  auto store = CORVANITE_TRY(lease_project_store(session.project_id));
  // The session's task takes the comment at the end: a task too full for it, or whose
  // log is, gets no sub-task either (the comment is measured with a number of the most
  // digits).
  const Actor agent = agent_actor(session);
  // The smallest 64-bit integer prints as -9223372036854775808, 20 characters, and no other value
  // is longer. If this comment fits, the one with the real number fits too.
  const CommentAdded longest_note = sub_task_comment(title, std::numeric_limits<std::int64_t>::min());
  // Both checks must come before create_tool_task, because appends are not undone: a refusal after
  // it would leave a sub-task that its parent does not mention.
  CORVANITE_TRY(check_room_for(*store, session.task_id, agent, longest_note, now_millis()));
  CORVANITE_TRY(check_log_room(*store, session.task_id, event_payload_to_json(longest_note)));
  const auto task_id =
      CORVANITE_TRY(create_tool_task(*store, session.project_id, agent, title, session.task_id, now_millis()));
  if (!description.empty()) CORVANITE_TRY(append_now(*store, task_id, agent, DescriptionChanged{description}));
  const Task task = CORVANITE_TRY(load_task(*store, task_id));
  const std::string number = std::to_string(task.number);
  // Goes to the parent, not to the new task, and is built anew with the stored title and number.
  // If this append fails, the sub-task stays and the caller gets the error.
  CORVANITE_TRY(append_now(*store, session.task_id, agent, sub_task_comment(task.title, task.number)));
  emit_task_updated(state, session);
  return "Sub-task created: " + task.title + " (ID: " + task.id + ", Number: " + number + ")";
}

// The length is part of the type, so a new tool needs a higher count: too many entries do not
// compile, and too few leave an entry with an empty name.
constexpr std::array<std::pair<std::string_view, TaskTool>, 14> kWriteTools = {{
    {"create_task", &create_task},
    {"update_task", &update_task},
    {"add_comment", &add_comment},
    {"update_status", &update_status},
    {"add_code_reference", &add_code_reference},
    {"report_needs_attention", &report_needs_attention},
    {"create_subtask", &create_subtask},
    {"set_title", &set_title},
    {"set_description", &set_description},
    {"set_priority", &set_priority},
    {"set_initiative", &set_initiative},
    {"add_label", &add_label},
    {"remove_label", &remove_label},
    {"remove_code_reference", &remove_code_reference},
}};

}  // namespace

// The tools have internal linkage, so other code reaches them only through the pointer returned
// here.
TaskTool find_write_tool(std::string_view name) { return find_tool_in(kWriteTools, name); }

}  // namespace corvanite
