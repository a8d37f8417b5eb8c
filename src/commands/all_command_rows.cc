/*
 * Calls each topic's row function in the listed order and moves the rows into one list.
 */
#include "commands/all_command_rows.h"

#include <initializer_list>

#include "commands/agent_job_rows.h"
#include "commands/agent_rows.h"
#include "commands/cloud_rows.h"
#include "commands/git_rows.h"
#include "commands/integration_rows.h"
#include "commands/project_rows.h"
#include "commands/session_rows.h"
#include "commands/settings_rows.h"
#include "commands/task_rows.h"
#include "commands/tool_approval_rows.h"

namespace corvanite {

CommandRows all_command_rows() {
  CommandRows all;
  for (CommandRows (*topic)() : {&task_rows, &project_rows, &settings_rows, &git_rows,
                                 &tool_approval_rows, &integration_rows, &session_rows,
                                 &agent_rows, &agent_job_rows, &cloud_rows}) {
    // The range-for keeps the returned list alive until its loop ends, so the rows can be moved
    // out rather than copied.
    for (CommandRow& row : topic()) all.push_back(std::move(row));
  }
  return all;
}

}  // namespace corvanite
