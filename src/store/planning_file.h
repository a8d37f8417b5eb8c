// A task's planning conversation, kept as one pretty-printed JSON array of messages in
// projects/<project id>/planning/<task id>.json. Appends read, change and rewrite the
// whole file (a new file renamed into place) under a lock per file, so the user's
// message and the planner's reply, appended from two threads, both survive. Safe from
// any thread.
#pragma once

#include <string_view>
#include <vector>

#include "model/planning_message.h"
#include "util/error.h"

namespace corvanite {

// The conversation, oldest first; empty when the file is missing, cannot be read or
// does not hold such an array. Touches nothing.
Result<std::vector<PlanningMessage>> planning_transcript(std::string_view project_id, std::string_view task_id);

// Adds one message at the end. A file that exists but cannot be read or parsed is
// first moved aside to "<name>.corrupt-<ms>", never overwritten; the conversation
// then starts again from this message.
Result<void> append_planning_message(std::string_view project_id, std::string_view task_id,
                                     const PlanningMessage& message);

}  // namespace corvanite
