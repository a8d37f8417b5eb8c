/*
 * Lists a folder and opens subfolders relative to descriptors instead of whole paths. Listing
 * opens the folder anew, reads its entries one at a time up to the limit and asks the file system
 * for a kind only where the listing leaves it open.
 */
#include "util/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "util/file_io.h"

namespace corvanite {
namespace {

// What a listed entry is: the listing's own word where it gives one, else the entry
// itself looked at without following it.
FolderEntry::Kind entry_kind(int folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat status {};
    // An entry that vanished since it was listed stays in the result as Other.
    if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return FolderEntry::Kind::Other;
    if (S_ISDIR(status.st_mode)) return FolderEntry::Kind::Folder;
    if (S_ISREG(status.st_mode)) return FolderEntry::Kind::File;
    return S_ISLNK(status.st_mode) ? FolderEntry::Kind::Link : FolderEntry::Kind::Other;
  }
  switch (type) {
    case DT_DIR: return FolderEntry::Kind::Folder;
    case DT_REG: return FolderEntry::Kind::File;
    case DT_LNK: return FolderEntry::Kind::Link;
    default: return FolderEntry::Kind::Other;
  }
}

}  // namespace

Result<FolderListing> list_folder_entries(int folder, std::size_t max_entries) {
  // A listing of its own: a duplicate would share the position of `folder`.
  UniqueFd listed{::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (listed.fd < 0) return std::unexpected(Error::io_errno(errno));
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed.fd), ::closedir);
  if (!listing) return std::unexpected(Error::io_errno(errno));
  // From here closedir() closes the descriptor; giving it up only after fdopendir() succeeded
  // leaves UniqueFd to close it on failure.
  listed.release();
  FolderListing found;
  for (;;) {
    // readdir() returns null both at the end and on error, and only errno tells them apart, so a
    // value left by an earlier call must go.
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(Error::io_errno(errno));
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Tested with a further entry in hand: exactly `max_entries` entries leave `more` false.
    if (found.entries.size() == max_entries) {
      found.more = true;
      break;
    }
    found.entries.push_back({std::string(name), entry_kind(::dirfd(listing.get()), *entry)});
  }
  return found;
}

int open_folder_at(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace corvanite
