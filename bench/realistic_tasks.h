// The events of realistic tasks as another installation made them, for the benchmarks
// of the import and the search index: each task a title, a state, a 1,500-character
// description and six 1,200-character comments of the page's benchmarks' prose.
#pragma once

#include <string>
#include <vector>

#include "model/event.h"

namespace corvanite::bench {

inline constexpr int kRealisticEventsPerTask = 9;

std::vector<Event> realistic_task_events(int tasks, const std::string& replica_id);

}  // namespace corvanite::bench
