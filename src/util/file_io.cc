#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/uuid.h"

namespace corvanite {
namespace {

StoreResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(StoreError::io_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd >= 0) ::close(fd);
}

StoreResult<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(StoreError::io_errno(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return std::unexpected(StoreError::io_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(StoreError::io_errno(EISDIR));
  std::string content;
  // The size is a hint: a file that grows while it is read is read to its end.
  content.resize(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0);
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(content.size() + 65536);
    const ssize_t got = ::read(file.fd, content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(StoreError::io_errno(errno));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

StoreResult<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  std::filesystem::path temporary = path;
  temporary.replace_filename("." + path.filename().string() + "." + new_uuid() + ".tmp");
  UniqueFd file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      static_cast<mode_t>(mode))};
  if (file.fd < 0) return std::unexpected(StoreError::io_errno(errno));
  auto written = write_all(file.fd, bytes);
  if (written && ::fsync(file.fd) != 0) written = std::unexpected(StoreError::io_errno(errno));
  if (written && ::close(file.release()) != 0) written = std::unexpected(StoreError::io_errno(errno));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = std::unexpected(StoreError::io_errno(errno));
  if (!written) ::unlink(temporary.c_str());
  return written;
}

StoreResult<void> create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};  // the working directory
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(StoreError::io(error));
  return {};
}

}  // namespace corvanite
