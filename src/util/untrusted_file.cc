#include "util/untrusted_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

using Reason = FileRefusal::Reason;

std::unexpected<FileRefusal> refusal(Reason reason, const fs::path& path, const std::string& why) {
  return std::unexpected(FileRefusal{reason, sanitize_utf8(path.string()) + " " + why});
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISREG(mode)) return "a file";
  return "not a plain file";
}

// Why `name` in `folder` could not be opened with `code`: a link or something else
// in the way is told apart by looking at the entry itself.
std::unexpected<FileRefusal> open_refusal(int folder, const std::string& name, int code, const fs::path& path,
                                          bool wanted_folder) {
  if (code == ENOENT) return refusal(Reason::Missing, path, "does not exist");
  struct stat entry {};
  if ((code == ELOOP || code == ENOTDIR) && ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(entry.st_mode)) return refusal(Reason::Link, path, "is a symbolic link, which is not followed");
    return refusal(Reason::NotRegular, path, "is " + kind_of(entry.st_mode) + (wanted_folder ? ", not a folder" : ""));
  }
  return refusal(Reason::Unreadable, path, "cannot be opened: " + std::system_category().message(code));
}

// The plain names of the relative path, or none when one is "..", or it is absolute.
std::optional<std::vector<std::string>> plain_names(const fs::path& relative) {
  if (relative.is_absolute()) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::path& component : relative) {
    if (component == "..") return std::nullopt;
    if (component.empty() || component == ".") continue;
    names.push_back(component.string());
  }
  return names;
}

// The folder that holds `relative`'s last name, reached from the folder `start`
// (which stays the caller's) one folder at a time without following a link, with
// that last name.
Untrusted<std::pair<UniqueFd, std::string>> open_parent_from(int start, const fs::path& start_path,
                                                             const fs::path& relative) {
  const auto names = plain_names(relative);
  if (!names || names->empty()) return refusal(Reason::Unreadable, start_path / relative, "is not a path beneath a folder");
  UniqueFd folder;  // once the walk has left `start`
  int at = start;
  fs::path reached = start_path;
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    const std::string& name = (*names)[i];
    reached /= name;
    UniqueFd next{::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) return open_refusal(at, name, errno, reached, true);
    folder = std::move(next);
    at = folder.fd;
  }
  if (folder.fd < 0) {
    folder = UniqueFd{::fcntl(start, F_DUPFD_CLOEXEC, 0)};
    if (folder.fd < 0) return refusal(Reason::Unreadable, start_path, "cannot be opened: " + std::system_category().message(errno));
  }
  return std::pair{std::move(folder), names->back()};
}

// The same from the place's trusted folder, which is opened as it is.
Untrusted<std::pair<UniqueFd, std::string>> open_parent(const UntrustedPath& place) {
  if (const auto names = plain_names(place.relative); !names || names->empty()) {
    return refusal(Reason::Unreadable, place.full(), "is not a path beneath a folder");
  }
  UniqueFd trusted{::open(place.trusted.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (trusted.fd < 0) return open_refusal(AT_FDCWD, place.trusted.string(), errno, place.trusted, true);
  return open_parent_from(trusted.fd, place.trusted, place.relative);
}

// The regular file `name` in `folder`, opened without following a link and without
// waiting: a named pipe opens at once (and is then refused), where a blocking open
// would wait for a writer that may never come.
Untrusted<UntrustedFile> open_file_in(int folder, const std::string& name, const fs::path& path) {
  UniqueFd file{::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return open_refusal(folder, name, errno, path, false);
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) {
    return refusal(Reason::Unreadable, path, "cannot be read: " + std::system_category().message(errno));
  }
  if (!S_ISREG(status.st_mode)) return refusal(Reason::NotRegular, path, "is " + kind_of(status.st_mode) + ", not a regular file");
  return UntrustedFile(std::move(file), status, path);
}

// The folder `name` in `folder`, opened for listing without following a link.
Untrusted<UniqueFd> open_folder_in(int folder, const std::string& name, const fs::path& path) {
  UniqueFd opened{::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (opened.fd < 0) return open_refusal(folder, name, errno, path, true);
  return opened;
}

}  // namespace

Error to_error(FileRefusal refusal) { return Error::io(std::move(refusal.message)); }

Untrusted<std::size_t> UntrustedFile::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd_.fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return refusal(Reason::Unreadable, path_, "cannot be read: " + std::system_category().message(errno));
  }
}

Untrusted<UntrustedFile::Start> UntrustedFile::read_start(std::size_t max_bytes) {
  // One byte past the bound tells whether the file goes on.
  Start start;
  start.bytes.resize(max_bytes + 1);
  std::size_t filled = 0;
  for (;;) {
    const auto got = read(std::span(start.bytes.data() + filled, start.bytes.size() - filled));
    if (!got) return std::unexpected(got.error());
    filled += *got;
    if (*got == 0 || filled == start.bytes.size()) break;
  }
  start.whole = filled <= max_bytes;
  start.bytes.resize(std::min(filled, max_bytes));
  return start;
}

Untrusted<UntrustedFile> open_untrusted_file(const UntrustedPath& place) {
  auto parent = open_parent(place);
  if (!parent) return std::unexpected(std::move(parent.error()));
  return open_file_in(parent->first.fd, parent->second, place.full());
}

Untrusted<UniqueFd> open_untrusted_folder(const UntrustedPath& place) {
  auto parent = open_parent(place);
  if (!parent) return std::unexpected(std::move(parent.error()));
  return open_folder_in(parent->first.fd, parent->second, place.full());
}

Untrusted<UntrustedFolder> UntrustedFolder::open_trusted(const fs::path& folder) {
  UniqueFd opened{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (opened.fd < 0) return open_refusal(AT_FDCWD, folder.string(), errno, folder, true);
  return UntrustedFolder(std::move(opened), folder);
}

Untrusted<UntrustedFolder> UntrustedFolder::open(const UntrustedPath& place) {
  auto opened = open_untrusted_folder(place);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return UntrustedFolder(std::move(*opened), place.full());
}

Untrusted<UntrustedFolder::Listing> UntrustedFolder::list(std::size_t max_entries) const {
  auto listing = list_folder_entries(fd_.fd, max_entries);
  if (!listing) return refusal(Reason::Unreadable, path_, "cannot be listed: " + listing.error().message());
  return std::move(*listing);
}

Untrusted<UntrustedFolder> UntrustedFolder::folder(const fs::path& relative) const {
  auto parent = open_parent_from(fd_.fd, path_, relative);
  if (!parent) return std::unexpected(std::move(parent.error()));
  auto opened = open_folder_in(parent->first.fd, parent->second, path_ / relative);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return UntrustedFolder(std::move(*opened), path_ / relative);
}

Untrusted<UntrustedFile> UntrustedFolder::file(const fs::path& relative) const {
  auto parent = open_parent_from(fd_.fd, path_, relative);
  if (!parent) return std::unexpected(std::move(parent.error()));
  return open_file_in(parent->first.fd, parent->second, path_ / relative);
}

bool untrusted_entry_exists(const UntrustedPath& place) {
  const auto parent = open_parent(place);
  if (!parent) return false;
  struct stat entry {};
  return ::fstatat(parent->first.fd, parent->second.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
}

bool remove_if_empty(const UntrustedPath& place) {
  const auto parent = open_parent(place);
  if (!parent) return false;
  const auto& [folder, name] = *parent;
  struct stat entry {};
  if (::fstatat(folder.fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // A folder goes only while it is empty: the system checks that as it removes it.
  if (S_ISDIR(entry.st_mode)) return ::unlinkat(folder.fd, name.c_str(), AT_REMOVEDIR) == 0;
  return S_ISREG(entry.st_mode) && entry.st_size == 0 && ::unlinkat(folder.fd, name.c_str(), 0) == 0;
}

Untrusted<std::string> read_untrusted_file(const UntrustedPath& place, std::size_t max_bytes) {
  auto file = open_untrusted_file(place);
  if (!file) return std::unexpected(std::move(file.error()));
  const auto too_large = [&] {
    return refusal(Reason::TooLarge, file->path(), "holds more than " + std::to_string(max_bytes) + " bytes");
  };
  if (static_cast<std::uint64_t>(file->status().st_size) > max_bytes) return too_large();
  // Room for the file as it stands and one byte more, which tells whether it grew;
  // more only while it keeps growing, up to one byte past the limit.
  std::string content(static_cast<std::size_t>(file->status().st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      if (content.size() > max_bytes) return too_large();
      content.resize(std::min(content.size() * 2, max_bytes + 1));
    }
    const auto got = file->read(std::span(content.data() + filled, content.size() - filled));
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    filled += *got;
  }
  content.resize(filled);
  return content;
}

}  // namespace corvanite
