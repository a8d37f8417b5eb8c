#include "support/small_filesystem.h"

#include <sys/mount.h>

#include <string>

namespace corvanite::testing {

SmallFilesystem::SmallFilesystem(const std::filesystem::path& folder, std::size_t bytes) : folder_(folder) {
  std::filesystem::create_directories(folder);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallFilesystem::~SmallFilesystem() {
  // Lazily: a process of the test's that is still ending may hold a file open there.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallFilesystem::free_filler() const {
  std::error_code ignored;
  return std::filesystem::remove(filler(), ignored);
}

}  // namespace corvanite::testing
