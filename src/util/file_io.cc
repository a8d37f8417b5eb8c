/*
 * Reads, replaces and creates files and folders through POSIX calls, turning a failed call's errno
 * into an Io error. Descriptors sit in UniqueFd, so an early return closes them. Reads go through
 * open_for_reading() and then loop until read() reports the end. Replacing a file runs through
 * AtomicFileWriter in a fixed order: create() opens a temporary file, write() fills it, commit()
 * renames it into place, and the destructor removes it if that never happened.
 */
#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "util/untrusted_file.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

// write() may take only part of the bytes: if it takes 4 of 10, the view shrinks to the last 6 and
// the loop goes on. A call interrupted by a signal is repeated with the same bytes.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::io_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The file opened for reading, with its status; a folder is refused.
Result<UniqueFd> open_for_reading(const std::filesystem::path& path, struct stat& info) {
  UniqueFd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(Error::io_errno(errno));
  if (::fstat(file.fd, &info) != 0) return std::unexpected(Error::io_errno(errno));
  // Opening a folder read-only succeeds, so it has to be refused here. fstat() asks about the
  // descriptor, hence about the very file that will be read, whatever happens to the path
  // meanwhile.
  if (S_ISDIR(info.st_mode)) return std::unexpected(Error::io_errno(EISDIR));
  return file;
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd >= 0) ::close(fd);
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  struct stat info {};
  UniqueFd file = CORVANITE_TRY(open_for_reading(path, info));
  // One buffer sized from the file, filled by read() as it is (never zero-filled
  // first), with a byte to spare so that the end of the file shows without growing
  // it. The size is a hint: a file that grows while it is read, or says it is empty
  // (pipes, /proc), is read to its end. The next size is taken from what was read,
  // not from the size asked before: the string may hand over more room than asked.
  std::string content;
  // A file of 100 bytes gets room for 101: one read fills 100, and the next finds the end in the
  // spare byte, all in one pass.
  std::size_t room = (info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0) + 1;
  std::size_t filled = 0;
  bool at_end = false;
  int error = 0;
  while (!at_end && error == 0) {
    // Each pass keeps the first `filled` bytes and reads on behind them. The returned count
    // becomes the string's length, so unwritten room never shows in the content. An error is only
    // noted in here and returned after the loop.
    content.resize_and_overwrite(room, [&](char* data, std::size_t size) {
      while (filled < size) {
        const ssize_t got = ::read(file.fd, data + filled, size - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) {
          at_end = got == 0;
          break;
        }
        filled += static_cast<std::size_t>(got);
      }
      return filled;
    });
    // A pipe starts with room for 1 byte; once that is filled, the next room is 1 + 0 + 4096 =
    // 4097.
    room = filled + filled / 2 + 4096;
  }
  if (error != 0) return std::unexpected(Error::io_errno(error));
  return content;
}

Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Only the last component is someone else's here: its folder is opened as it is.
  auto content = read_untrusted_file({path.parent_path(), path.filename()}, max_bytes);
  if (!content) return std::unexpected(to_error(std::move(content.error())));
  return std::move(*content);
}

Result<void> read_file_in_chunks(const std::filesystem::path& path, const std::function<bool(std::string_view)>& fn,
                                std::size_t chunk_bytes) {
  struct stat info {};
  UniqueFd file = CORVANITE_TRY(open_for_reading(path, info));
  // At least one byte, because a read into an empty buffer returns 0 and would pass for the end of
  // the file.
  std::string buffer(chunk_bytes > 0 ? chunk_bytes : 1, '\0');
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(Error::io_errno(errno));
    // The view points into the reused buffer, so `fn` must copy what it wants to keep. Being
    // stopped by `fn` counts as success, just like reaching the end.
    if (got == 0 || !fn(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return {};
  }
}

Result<AtomicFileWriter> AtomicFileWriter::create(const std::filesystem::path& path, unsigned mode) {
  std::filesystem::path temporary = path;
  // For "notes.txt" this gives ".notes.txt.<uuid>.tmp" beside it. Staying in the same folder lets
  // commit() rename it, which does not work across file systems.
  temporary.replace_filename("." + path.filename().string() + "." + new_uuid() + ".tmp");
  UniqueFd file{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      static_cast<mode_t>(mode))};
  if (file.fd < 0) return std::unexpected(Error::io_errno(errno));
  return AtomicFileWriter(path, std::move(temporary), std::move(file));
}

AtomicFileWriter::~AtomicFileWriter() {
  // The name is empty after a commit or once another writer has taken it over by move; otherwise
  // the unfinished file is removed.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<void> AtomicFileWriter::write(std::string_view bytes) { return write_all(file_.fd, bytes); }

Result<void> AtomicFileWriter::commit(bool flush_to_disk) {
  // The flush has to come before the rename: after a crash the new name could otherwise lead to
  // content that never reached the disk.
  if (flush_to_disk && ::fsync(file_.fd) != 0) return std::unexpected(Error::io_errno(errno));
  // The descriptor is given up before the result is known, so the destructor cannot close the same
  // number again after a failed close. A failure here can be a late write error, and so it stops
  // the rename.
  if (::close(file_.release()) != 0) return std::unexpected(Error::io_errno(errno));
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) return std::unexpected(Error::io_errno(errno));
  temporary_.clear();
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode,
                                   bool flush_to_disk) {
  AtomicFileWriter file = CORVANITE_TRY(AtomicFileWriter::create(path, mode));
  CORVANITE_TRY(file.write(bytes));
  return file.commit(flush_to_disk);
}

Result<void> create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};  // the working directory
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return {};
  // With only "a" present, "a/b/c" recurses up to "a", then makes "a/b" and after it "a/b/c". The
  // comparison ends the climb at the root, which is its own parent.
  if (folder.has_parent_path() && folder.parent_path() != folder) CORVANITE_TRY(create_folders(folder.parent_path()));
  // EEXIST is accepted because another thread or process may have made the folder since the check;
  // a path ending in a slash also meets it, its parent being the same folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(Error::io_errno(errno));
  return {};
}

Result<void> make_plain_folders_beneath(const std::filesystem::path& base, const std::filesystem::path& relative) {
  std::filesystem::path at = base;
  for (const std::filesystem::path& component : relative) {
    // Either kind of component would lead out of `base`: ".." climbs, and appending an absolute
    // one replaces the path built so far. Folders made for earlier components stay when this
    // fails.
    if (component == ".." || component.is_absolute()) return std::unexpected(Error::io_errno(EINVAL));
    if (component == "." || component.empty()) continue;
    at /= component;
    struct stat info {};
    // lstat() sees a link itself, so even a link to a folder fails the folder test below and is
    // unlinked.
    if (::lstat(at.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      if (::unlink(at.c_str()) != 0) return std::unexpected(Error::io_errno(errno));
    } else if (errno != ENOENT) {
      return std::unexpected(Error::io_errno(errno));
    }
    // EEXIST is an error here, unlike in create_folders(): something that appeared at this name
    // since the check may be a link.
    if (::mkdir(at.c_str(), 0700) != 0) return std::unexpected(Error::io_errno(errno));
  }
  return {};
}

Result<void> create_private_file_if_absent(const std::filesystem::path& path) {
  UniqueFd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (file.fd < 0 && errno != EEXIST) return std::unexpected(Error::io_errno(errno));
  return {};
}

}  // namespace corvanite
