// The page's search through the tasks' descriptions and comments, which its task
// lists do not carry (model/task_text_search.h says what is handed over). The index
// (task_text_index.h) names the few tasks that may hold a text, and then every task
// of the project is looked at that way; when many may, or while the index is still
// catching up on what was stored without it, the page's own candidates are looked at
// in its order, a part at a time, so that what it shows first is found first. The
// search writes nothing. Runs on the caller's connection and thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "model/task_text_search.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// The longest text searched for, and the most tasks one call looks at in the page's
// order: a call that asks for more is refused, naming the bound.
inline constexpr std::size_t kMaxSearchTextBytes = 4'096;
inline constexpr std::size_t kMaxSearchedTasks = 5'000;

// The fields that hold (or may hold) `query`, lower-cased by the page: of every task
// of the project when the index names few (`complete`), else of `task_ids`, in that
// order, until `limit` tasks held it. A stored task that does not read fails the
// search, as the lists' reads do.
Result<TaskTextSearch> search_task_texts(ProjectStore& store, std::string_view query,
                                         std::span<const std::string> task_ids, std::size_t limit);

}  // namespace corvanite
