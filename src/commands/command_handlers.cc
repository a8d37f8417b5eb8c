/*
 * Gathers the rows of every topic listed here into one vector, topic by topic, calling each
 * topic's function afresh and keeping nothing between calls.
 */
#include "commands/command_handlers.h"

#include <initializer_list>

#include "commands/agent_command_handlers.h"
#include "commands/agent_job_handlers.h"
#include "commands/cloud_command_handlers.h"
#include "commands/git_command_handlers.h"
#include "commands/integration_handlers.h"
#include "commands/mcp_commands.h"
#include "commands/project_command_handlers.h"
#include "commands/session_command_handlers.h"
#include "commands/settings_command_handlers.h"
#include "commands/task_command_handlers.h"

namespace corvanite {

CommandRows all_command_rows() {
  CommandRows all;
  for (CommandRows (*topic)() : {&task_commands, &project_commands, &settings_commands, &git_commands,
                                 &tool_approval_commands, &integration_commands, &session_commands,
                                 &agent_commands, &agent_job_commands, &cloud_commands}) {
    // The vector topic() returns lives until this inner loop ends, so its rows can be moved from;
    // a topic with no rows adds nothing.
    for (CommandRow& row : topic()) all.push_back(std::move(row));
  }
  return all;
}

}  // namespace corvanite
