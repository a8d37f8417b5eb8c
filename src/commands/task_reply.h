// The reply of a command that answers with a task: the task's compact JSON as it
// stands (its 24 keys in declared order), or the store error. Pure.
#pragma once

#include "app/json_text.h"
#include "model/task.h"
#include "store/store_error.h"

namespace corvanite {

StoreResult<JsonText> task_reply(StoreResult<Task> task);

}  // namespace corvanite
