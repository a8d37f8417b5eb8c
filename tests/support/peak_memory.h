// The peak resident set of this process (or of another, such as a host the test
// started) since a mark, for tests whose point is that something stays bounded in
// memory: the kernel's high-water mark is set back to the current resident set at the
// mark (Linux's clear_refs), and read again later. Threads share the process's
// memory: another thread's growth counts too.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace corvanite::testing {

class PeakMemory {
 public:
  // This process, or the process `pid`.
  explicit PeakMemory(pid_t pid = 0) : process_(pid == 0 ? "self" : std::to_string(pid)) {}

  // Sets the mark; false when the kernel does not let the peak be reset.
  bool mark();
  // How far the peak has risen above the resident set at the mark, in bytes.
  std::size_t growth() const;

 private:
  std::string process_;  // its name under /proc
  std::size_t resident_at_mark_ = 0;
};

}  // namespace corvanite::testing
