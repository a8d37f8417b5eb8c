// The commands that hand a task to the agent for one job: the headless jobs
// (question, sub-tasks from a comment, AI review).
#pragma once

namespace corvanite {

class CommandTable;

void install_agent_job_handlers(CommandTable& table);

}  // namespace corvanite
