#include "util/folder_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "util/file_io.h"

namespace corvanite {

Result<std::vector<FolderEntry>> list_folder_entries(int folder) {
  UniqueFd listed(::dup(folder));  // the listing closes the descriptor it is given
  if (listed.fd < 0) return std::unexpected(Error::io_errno(errno));
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed.fd), ::closedir);
  if (!listing) return std::unexpected(Error::io_errno(errno));
  listed.release();
  ::rewinddir(listing.get());  // the duplicate shares the position of `folder`
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    entries.push_back({std::string(name), type});
  }
  if (errno != 0) return std::unexpected(Error::io_errno(errno));
  return entries;
}

int open_folder_at(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace corvanite
