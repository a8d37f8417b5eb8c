// The commands that hand a task to the agent for one job: the headless jobs
// (question, sub-tasks from a comment, AI review) and the review screen's orders to
// the task's coding agent (fix the review, rebase).
#pragma once

namespace corvanite {

class CommandTable;

void install_agent_job_handlers(CommandTable& table);

}  // namespace corvanite
