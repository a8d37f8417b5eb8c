#include "util/clock.h"

#include <chrono>

namespace corvanite {

std::int64_t now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

}  // namespace corvanite
