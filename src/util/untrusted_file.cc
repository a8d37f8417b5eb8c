#include "util/untrusted_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

// The folder that holds the place's last name, reached from the trusted folder one
// folder at a time without following a link, with that last name.
Untrusted<std::pair<UniqueFd, std::string>> open_parent(const UntrustedPath& place) {
  const auto names = plain_names(place.relative);
  if (!names || names->empty()) return refusal(Reason::Unreadable, place.full(), "is not a path beneath a folder");
  UniqueFd folder{::open(place.trusted.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd < 0) return open_refusal(AT_FDCWD, place.trusted.string(), errno, place.trusted, true);
  fs::path reached = place.trusted;
  for (std::size_t i = 0; i + 1 < names->size(); ++i) {
    const std::string& name = (*names)[i];
    reached /= name;
    UniqueFd next{::openat(folder.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) return open_refusal(folder.fd, name, errno, reached, true);
    folder = std::move(next);
  }
  return std::pair{std::move(folder), names->back()};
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

Untrusted<UntrustedFile> open_untrusted_file(const UntrustedPath& place) {
  auto parent = open_parent(place);
  if (!parent) return std::unexpected(std::move(parent.error()));
  return open_untrusted_file_at(parent->first.fd, parent->second, place.full());
}

Untrusted<UntrustedFile> open_untrusted_file_at(int folder, const std::string& name, const fs::path& path) {
  // Without waiting: a named pipe opens at once (and is then refused), where a
  // blocking open would wait for a writer that may never come.
  UniqueFd file{::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (file.fd < 0) return open_refusal(folder, name, errno, path, false);
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) {
    return refusal(Reason::Unreadable, path, "cannot be read: " + std::system_category().message(errno));
  }
  if (!S_ISREG(status.st_mode)) return refusal(Reason::NotRegular, path, "is " + kind_of(status.st_mode) + ", not a regular file");
  return UntrustedFile(std::move(file), status, path);
}

Untrusted<UniqueFd> open_untrusted_folder(const UntrustedPath& place) {
  auto parent = open_parent(place);
  if (!parent) return std::unexpected(std::move(parent.error()));
  return open_untrusted_folder_at(parent->first.fd, parent->second, place.full());
}

Untrusted<UniqueFd> open_untrusted_folder_at(int folder, const std::string& name, const fs::path& path) {
  UniqueFd opened{::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (opened.fd < 0) return open_refusal(folder, name, errno, path, true);
  return opened;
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
