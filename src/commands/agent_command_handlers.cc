#include "commands/agent_command_handlers.h"

#include <string>
#include <vector>

#include "agent/skills.h"
#include "commands/planning_commands.h"
#include "commands/popout_commands.h"
#include "store/store_phases.h"

namespace corvanite {

void install_agent_command_handlers(CommandTable& table) {
  table.bind("planning_message", &planning_message);
  table.bind("popout_session", &popout_session);
  table.bind("open_in_terminal", &open_in_terminal);
  // The store lock is held for the project read only, not while the folders are read.
  table.bind("list_skills", [](AppState& state, const std::string& project_id) -> Result<std::vector<Skill>> {
    const Project project = CORVANITE_TRY(load_project_locked(state.db, project_id));
    return discover_skills(project.repo_paths);
  });
}

}  // namespace corvanite
