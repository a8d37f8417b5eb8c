#include "support/held_data_dir.h"

#include <cstdlib>
#include <stdexcept>

namespace corvanite::testing {

DataDirLock hold_data_dir() {
  // Else it would be the machine's own data folder, which a running Corvanite holds.
  if (std::getenv("CORVANITE_DATA_DIR") == nullptr) {
    throw std::runtime_error("an app of a test needs the data folder of a TestEnvironment, made before it");
  }
  auto lock = DataDirLock::take();
  if (!lock) throw std::runtime_error(lock.error().message);
  return std::move(*lock);
}

}  // namespace corvanite::testing
