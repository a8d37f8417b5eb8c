#include "support/peak_memory.h"

#include <fstream>
#include <string>

namespace corvanite::testing {
namespace {

// A "Name:   1234 kB" line of the process's status, in bytes; 0 when missing.
std::size_t status_bytes(const std::string& process, const std::string& name) {
  std::ifstream status("/proc/" + process + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace

bool PeakMemory::mark() {
  std::ofstream clear("/proc/" + process_ + "/clear_refs");
  clear << "5";  // resets the peak resident set to the current one
  clear.close();
  resident_at_mark_ = status_bytes(process_, "VmRSS");
  return static_cast<bool>(clear) && status_bytes(process_, "VmHWM") <= resident_at_mark_ + (std::size_t{4} << 20);
}

std::size_t PeakMemory::growth() const {
  const std::size_t peak = status_bytes(process_, "VmHWM");
  return peak > resident_at_mark_ ? peak - resident_at_mark_ : 0;
}

}  // namespace corvanite::testing
