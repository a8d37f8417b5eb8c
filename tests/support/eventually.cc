/*
 * Checks done() before the clock, so even a zero timeout gets one check, and sleeps 20 ms between
 * failed checks.
 */
#include "support/eventually.h"

#include <thread>

namespace corvanite::testing {

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace corvanite::testing
