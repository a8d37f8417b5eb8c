/*
 * Takes device, inode and birth time from a single statx call, so all three describe the same file
 * even if the path is replaced meanwhile.
 */
#include "store/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace corvanite {

std::optional<FileIdentity> identify_file(const std::filesystem::path& path) {
  struct statx found {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &found) != 0) return std::nullopt;
  FileIdentity identity;
  identity.device = makedev(found.stx_dev_major, found.stx_dev_minor);
  identity.inode = found.stx_ino;
  // statx can succeed without supplying a birth time, so the returned mask decides; with the bit
  // clear, born_ns keeps its 0.
  if ((found.stx_mask & STATX_BTIME) != 0) {
    identity.born_ns = static_cast<std::int64_t>(found.stx_btime.tv_sec) * 1'000'000'000 + found.stx_btime.tv_nsec;
  }
  return identity;
}

}  // namespace corvanite
