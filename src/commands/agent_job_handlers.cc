#include "commands/agent_job_handlers.h"

#include "commands/ai_review_actions.h"
#include "commands/command_table.h"
#include "commands/headless_jobs.h"
#include "commands/task_json.h"

namespace corvanite {

void install_agent_job_handlers(CommandTable& table) {
  table.bind("ask_question", &ask_question);
  table.bind("generate_tasks_from_comment", &generate_tasks_from_comment);
  table.bind("run_ai_review", &run_ai_review);
  table.bind("request_ai_fix", &request_ai_fix);
  table.bind("rebase_with_ai", &rebase_with_ai);
}

}  // namespace corvanite
