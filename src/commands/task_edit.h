// The shared task-edit step: one event appended to a task as the user, the task as
// the append's fold wrote it, and the project's sync engine woken once the store lock
// is free. Every command
// that changes one task by one user event goes through it. Safe from any thread.
#pragma once

#include <string_view>

#include "commands/app_state.h"
#include "model/event_payload.h"
#include "model/task.h"
#include "util/error.h"

namespace corvanite {

// The time is taken before the lock is asked for, so the event carries the moment its
// command started. A failed append writes nothing and wakes nothing; a failed read
// back leaves the appended event stored and wakes nothing.
Result<Task> apply_task_event(AppState& state, std::string_view project_id, std::string_view task_id,
                              EventPayload payload);

}  // namespace corvanite
