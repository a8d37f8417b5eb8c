// The project's label catalogue as the board uses it: list, create and delete. Labels
// are plain rows of the project's event store, not events: the commands write no
// event, change no task (tasks carry label names) and do not wake the sync engine.
// Each is one project-store phase; safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "commands/app_state.h"
#include "model/label.h"
#include "util/error.h"

namespace corvanite {

// By name, ASCII letters compared without regard to case.
Result<std::vector<Label>> list_labels(AppState& state, const std::string& project_id);
// Name and colour exactly as sent; a name the project has in exactly that spelling
// fails with the database's uniqueness error and stores nothing.
Result<Label> create_label(AppState& state, const std::string& project_id, const std::string& name,
                           const std::string& color);
// "label not found: {}" with the id when no label has it.
Result<void> delete_label(AppState& state, const std::string& project_id, const std::string& label_id);

}  // namespace corvanite
