// The wall clock as the stores and events record it. Safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>

namespace corvanite {

// Milliseconds since the Unix epoch; a clock that reads before 1970 gives 0.
std::int64_t now_millis();

// Whether the file at `path` (not followed when a link) was last changed before this
// process began: left by an earlier run, such as a lock or a folder of a git that was
// killed with it. False when it cannot be read.
bool changed_before_this_process(const std::filesystem::path& path);

}  // namespace corvanite
