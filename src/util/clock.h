// The wall clock as the stores and events record it. Safe from any thread.
#pragma once

#include <cstdint>

namespace corvanite {

// Milliseconds since the Unix epoch; a clock that reads before 1970 gives 0.
std::int64_t now_millis();

}  // namespace corvanite
