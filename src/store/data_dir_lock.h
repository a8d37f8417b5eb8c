// One program per data folder. Every start takes an exclusive kernel lock (flock) on
// the file `corvanite.lock` in the data folder before anything of it touches the data,
// and holds it until the program ends; a second start on the same folder is refused.
// The kernel drops the lock when its holder dies, however it dies, so a lock left by a
// crash never keeps a start out: the file's presence means nothing. The descriptor
// closes on exec, so that no child (git, the agent, a terminal) holds the lock past
// the program. Two takes conflict also within one process. Safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "util/file_io.h"

namespace corvanite {

// Why the lock was not taken.
struct DataDirLockRefusal {
  // True when another program (or another lock of this one) holds the folder.
  bool held_elsewhere = false;
  std::filesystem::path folder;
  std::string message;  // what to tell the user, naming the folder
};

class DataDirLock {
 public:
  // Takes the lock on the data folder of data_dir(), creating the folder and the lock
  // file when they are missing. When the data folder cannot be resolved there is
  // nothing to lock (no path into the data can be formed either): the lock then holds
  // no folder.
  static std::expected<DataDirLock, DataDirLockRefusal> take();

  DataDirLock(DataDirLock&&) = default;
  DataDirLock& operator=(DataDirLock&&) = default;

  // The folder held, as data_dir() named it; nothing when there is none.
  const std::optional<std::filesystem::path>& folder() const { return folder_; }

 private:
  DataDirLock() = default;

  std::optional<std::filesystem::path> folder_;
  UniqueFd file_;  // the locked lock file; closing it releases the lock
};

// The name of the lock file in the data folder.
inline constexpr const char* kDataDirLockFile = "corvanite.lock";

}  // namespace corvanite
