/*
 * Turns a task into its JSON text, and passes a store error through unchanged.
 */
#include "commands/task_reply.h"

namespace corvanite {

StoreResult<JsonText> task_reply(StoreResult<Task> task) {
  if (!task) return std::unexpected(std::move(task).error());
  return JsonText{task_to_json(*task)};
}

}  // namespace corvanite
