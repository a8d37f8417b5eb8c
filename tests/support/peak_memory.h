// The peak resident set of this process since a mark, for tests whose point is that
// something stays bounded in memory: the kernel's high-water mark is set back to the
// current resident set at the mark (Linux's clear_refs), and read again later.
// Threads share the process's memory: another thread's growth counts too.
#pragma once

#include <cstddef>

namespace corvanite::testing {

class PeakMemory {
 public:
  // Sets the mark; false when the kernel does not let the peak be reset.
  bool mark();
  // How far the peak has risen above the resident set at the mark, in bytes.
  std::size_t growth() const;

 private:
  std::size_t resident_at_mark_ = 0;
};

}  // namespace corvanite::testing
