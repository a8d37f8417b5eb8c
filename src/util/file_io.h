// Whole-file reads and writes for the file stores (transcript archives, planning
// files, the key file). Safe from any thread; concurrent writers of one path must
// be ordered by their caller.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace corvanite {

// Owns a file descriptor and closes it when it goes out of scope.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : fd(descriptor) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
  // Takes the other's descriptor; this one's goes to the other, which closes it.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    std::swap(fd, other.fd);
    return *this;
  }
  ~UniqueFd();
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd, -1); }
};

// The whole content of a file; Io error when it cannot be opened or read.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The content of a small regular file in a folder that someone else writes (an
// agent's) whose folder is the caller's: read_untrusted_file (untrusted_file.h) with
// the file's folder as the trusted one. Io error when it is not such a file, is
// larger than `max_bytes` or cannot be read.
Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Reads the file once from start to end through one buffer of `chunk_bytes` that is
// reused, handing `fn` each piece read; `fn` returns false to stop early. Io error
// when the file cannot be opened or read.
Result<void> read_file_in_chunks(const std::filesystem::path& path, const std::function<bool(std::string_view)>& fn,
                                 std::size_t chunk_bytes = 256 * 1024);

// A file written in pieces that takes the place of `path` whole: the bytes go to a
// new file in the same folder (made with `mode` less the umask, never through a link
// already at its name), which commit() flushes to disk (unless told not to: a note
// that the next step mends when it is lost) and renames over `path`.
// Until then, and when it is dropped without commit, the previous content stays and
// the new file goes. The folder must exist.
class AtomicFileWriter {
 public:
  static Result<AtomicFileWriter> create(const std::filesystem::path& path, unsigned mode = 0600);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept
      : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, {})), file_(std::move(other.file_)) {}
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  ~AtomicFileWriter();
  Result<void> write(std::string_view bytes);
  Result<void> commit(bool flush_to_disk = true);

 private:
  AtomicFileWriter(std::filesystem::path path, std::filesystem::path temporary, UniqueFd file)
      : path_(std::move(path)), temporary_(std::move(temporary)), file_(std::move(file)) {}
  std::filesystem::path path_;
  std::filesystem::path temporary_;  // empty once committed
  UniqueFd file_;
};

// Replaces the file's whole content: the bytes go to a new file in the same folder,
// which is flushed to disk (unless told not to) and renamed over `path`, so that a
// failure part-way leaves the previous content in place. The folder must exist. The
// new file is made with `mode` (less the umask; by default for the user alone) and
// never through a link already at its name.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   unsigned mode = 0600, bool flush_to_disk = true);

// Creates `folder` with every missing parent, each new one for the user alone
// (0700); folders already there keep their mode. Io error on failure.
Result<void> create_folders(const std::filesystem::path& folder);

// Makes `base` / `relative` a chain of real folders, for writing into a tree that
// someone else writes too (an agent's): each component beneath `base` that is a link
// or a file is removed (a link, not what it leads to) and made a folder, so that
// nothing written there afterwards lands outside `base`. `base` itself must be the
// caller's. Io error on failure.
Result<void> make_plain_folders_beneath(const std::filesystem::path& base, const std::filesystem::path& relative);

// Creates an empty file for the user alone (0600) unless something is at the path
// already (a link there is not followed); Io error on another failure.
Result<void> create_private_file_if_absent(const std::filesystem::path& path);

}  // namespace corvanite
