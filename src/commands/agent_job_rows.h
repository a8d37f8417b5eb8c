// The commands that hand a task to the agent for one job: the headless jobs
// (question, sub-tasks from a comment, AI review) and the review screen's orders to
// the task's coding agent (fix the review, rebase).
#pragma once

#include "commands/command_row.h"

namespace corvanite {

CommandRows agent_job_rows();

}  // namespace corvanite
