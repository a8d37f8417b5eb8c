// The review screen's orders to the task's own coding agent: address the review
// comments (request_ai_fix) and rebase onto the base branch (rebase_with_ai). Both
// resume the task's session with a prompt; the rebase also leaves a pending record
// with the MCP server, so that the agent's next review transition records the
// rebase. Synchronous commands on the main thread; the store lock is held for one
// read at a time and the resume takes what it needs itself.
#pragma once

#include <string>
#include <vector>

#include "agent/session_context.h"
#include "model/event.h"
#include "model/task.h"
#include "util/error.h"
#include "util/event_emitter.h"

namespace corvanite {

// One "- {body}" line per agent comment (any kind) and per review comment (any
// actor, with " ({file}:{line})" or " ({file})" when it names a file), in log order.
std::vector<std::string> review_items(const std::vector<Event>& events);

// Resumes the task's agent with every review item of its history; fails with "no
// review comments to act on — add review comments first" when there is none.
Result<Task> request_ai_fix(const AppHandle& app, SessionContext context, const std::string& project_id,
                            const std::string& task_id);

// Resumes the task's agent (on the "sonnet" model) with the order to rebase onto the
// first repository's base branch ("the base branch" without repositories).
Result<Task> rebase_with_ai(const AppHandle& app, SessionContext context, const std::string& project_id,
                            const std::string& task_id);

}  // namespace corvanite
