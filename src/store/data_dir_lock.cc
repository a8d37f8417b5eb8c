#include "store/data_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "store/data_dir.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

DataDirLockRefusal unusable(const std::filesystem::path& folder, const std::string& why) {
  return {.held_elsewhere = false,
          .folder = folder,
          .message = "cannot lock the data folder " + sanitize_utf8(folder.string()) + ": " + why};
}

std::string os_error(int errno_value) { return Error::io_errno(errno_value).detail(); }

}  // namespace

std::expected<DataDirLock, DataDirLockRefusal> DataDirLock::take() {
  DataDirLock lock;
  const auto folder = data_dir();
  if (!folder) return lock;
  if (auto made = create_folders(*folder); !made) return std::unexpected(unusable(*folder, made.error().detail()));
  // A configured link to the folder leads to it; the lock file itself is never
  // reached through a link, nor opened when it is anything but a plain file (a pipe
  // would block the start). Read-only is enough for the lock, and keeps a start on a
  // read-only data folder possible.
  const std::filesystem::path file = (folder->empty() ? std::filesystem::path(".") : *folder) / kDataDirLockFile;
  UniqueFd opened(::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (opened.fd < 0) return std::unexpected(unusable(*folder, os_error(errno)));
  struct stat info {};
  if (::fstat(opened.fd, &info) != 0) return std::unexpected(unusable(*folder, os_error(errno)));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(unusable(*folder, std::string(kDataDirLockFile) + " is not a plain file"));
  }
  int locked;
  while ((locked = ::flock(opened.fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(unusable(*folder, os_error(errno)));
    return std::unexpected(DataDirLockRefusal{
        .held_elsewhere = true,
        .folder = *folder,
        .message = "Corvanite is already running with this data folder: " + sanitize_utf8(folder->string())});
  }
  lock.folder_ = *folder;
  lock.file_ = std::move(opened);
  return lock;
}

}  // namespace corvanite
