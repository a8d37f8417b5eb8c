#include "commands/agent_rows.h"

#include <string>
#include <vector>

#include "agent/planning_conversation.h"
#include "agent/session_popout.h"
#include "agent/skills.h"
#include "commands/app_state.h"
#include "commands/claimed_task.h"
#include "store/store_phases.h"
#include "util/warning_line.h"

namespace corvanite {

CommandRows agent_rows() {
  using namespace command_spelling;
  return {
    command({"planning_message", kAppState, kMain, {text("projectId"), text("taskId"), text("message")}},
            on_session_context(&planning_message)),
    command({"popout_session", kState, kTaskQueue, {text("projectId"), text("taskId")}},
            on_claimed_task(&popout_session)),
    command({"open_in_terminal", kState, kMain, {text("projectId"), text("taskId")}},
            on_session_context(&open_in_terminal)),
    // The store lock is held for the project read only, not while the folders are read.
    // Off the main thread: a plugin's tree may take longer than a frame to walk, even
    // within the search's bounds.
    command({"list_skills", kState, kWorkers, {text("projectId")}},
            [](AppState& state, const std::string& project_id) -> Result<std::vector<Skill>> {
              const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
              std::vector<std::string> left_out;
              std::vector<Skill> skills = discover_skills(project.repo_paths, &left_out);
              for (const std::string& line : left_out) write_warning_line("skills warning (project " + project_id + "): " + line);
              return skills;
            }),
  };
}

}  // namespace corvanite
