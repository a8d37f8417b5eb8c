#include "support/held_data_dir.h"

#include <stdexcept>

namespace corvanite::testing {

DataDirLock hold_data_dir() {
  auto lock = DataDirLock::take();
  if (!lock) throw std::runtime_error(lock.error().message);
  return std::move(*lock);
}

}  // namespace corvanite::testing
