#include "agent/review_orders.h"

#include <variant>

#include "agent/job_prompts.h"
#include "agent/session_lookup.h"
#include "agent/session_start.h"
#include "git/repo_queries.h"
#include "mcp/mcp_server_interface.h"
#include "store/store_phases.h"
#include "store/task_reads.h"

namespace corvanite {
namespace {

// The model an AI rebase runs on, whatever the task and the project have set.
constexpr std::string_view kAiRebaseModel = "sonnet";

// " ({file}:{line})", " ({file})", or nothing without a file.
std::string review_location(const ReviewCommentAdded& comment) {
  if (!comment.file) return {};
  if (!comment.line) return " (" + *comment.file + ")";
  return " (" + *comment.file + ":" + std::to_string(*comment.line) + ")";
}

}  // namespace

std::vector<std::string> review_items(const std::vector<Event>& events) {
  std::vector<std::string> items;
  for (const Event& event : events) {
    if (const auto* comment = std::get_if<CommentAdded>(&event.payload)) {
      if (event.actor.kind == ActorKind::Agent) items.push_back("- " + comment->body);
    } else if (const auto* review = std::get_if<ReviewCommentAdded>(&event.payload)) {
      items.push_back("- " + review->body + review_location(*review));
    }
  }
  return items;
}

Result<Task> request_ai_fix(const AppHandle& app, SessionContext context, const std::string& project_id,
                            const std::string& task_id) {
  const std::vector<Event> events = CORVANITE_TRY(with_project_store(
      context.db, project_id, [&](ProjectStore& store) { return load_task_events(store, task_id); }));
  const std::vector<std::string> items = review_items(events);
  if (items.empty()) {
    return std::unexpected(Error::other("no review comments to act on \u2014 add review comments first"));
  }
  return resume_session_with_prompt(app, context, project_id, task_id, ai_fix_prompt(items), std::nullopt);
}

Result<Task> rebase_with_ai(const AppHandle& app, SessionContext context, const std::string& project_id,
                            const std::string& task_id) {
  const Project project = CORVANITE_TRY(load_project_locked(context.db, project_id));
  const std::string base = project.repo_paths.empty() ? "the base branch" : base_branch(project.repo_paths.front());
  put_pending_ai_rebase(context.mcp, task_id, base);
  auto resumed = resume_session_with_prompt(app, context, project_id, task_id, ai_rebase_prompt(base),
                                            std::string(kAiRebaseModel));
  // No agent was given the order: a later session's review must not be recorded as
  // this rebase. An agent that did start keeps the record, even if recording failed.
  if (!resumed && !is_session_running(context.sessions, task_id)) take_pending_ai_rebase(context.mcp, task_id);
  return resumed;
}

}  // namespace corvanite
