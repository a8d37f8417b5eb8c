// The page's search through the tasks' descriptions and comments, which its task
// lists do not carry: every task of the project, top-level or sub-task, is looked
// at (model/task_text_search.h says what is handed over). Runs on the caller's
// connection and thread.
#pragma once

#include <string_view>
#include <vector>

#include "model/task_text_search.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// The fields that hold (or may hold) `query`, lower-cased by the page, task by task
// in no set order; a stored task that does not read fails the search.
Result<std::vector<TaskTextMatch>> search_task_texts(ProjectStore& store, std::string_view query);

}  // namespace corvanite
