#include "util/clock.h"

#include <sys/stat.h>
#include <time.h>

#include <chrono>

namespace corvanite {

std::int64_t now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

namespace {

// When the process's static data was set up, before any of its threads began.
const timespec kProcessStart = [] {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

}  // namespace

bool changed_before_this_process(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  const timespec& changed = info.st_mtim;
  return changed.tv_sec < kProcessStart.tv_sec ||
         (changed.tv_sec == kProcessStart.tv_sec && changed.tv_nsec < kProcessStart.tv_nsec);
}

}  // namespace corvanite
