// seed_demo_tasks: fills a project with eight fixed example tasks spread over the
// board's states, each built like a real one (task_created, then ordinary edit
// events), so that a new user sees a populated board. Holds the store lock for the
// whole seeding; does not wake the sync engine. Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_state.h"
#include "model/enums.h"
#include "util/error.h"

namespace corvanite {

struct DemoTask {
  std::string_view title;
  std::string_view description;
  std::vector<std::string_view> labels;
  Priority priority;
  TaskState state;
  std::optional<std::string_view> comment;
};

// The eight demo tasks in the order they are created.
std::span<const DemoTask> demo_tasks();

// Creates the eight tasks with consecutive local numbers (also in a cloud-linked
// project) and returns 8. Every event of row i carries the start time plus i ms. A
// failure stops the seeding at once; what was written before stays.
Result<std::uint64_t> seed_demo_tasks(AppState& state, const std::string& project_id);

}  // namespace corvanite
