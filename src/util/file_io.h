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
  ~UniqueFd();
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd, -1); }
};

// The whole content of a file; Io error when it cannot be opened or read.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The content of a small regular file in a folder that someone else writes (an
// agent's): the last component is never followed as a link, a FIFO or device is
// never opened for a blocking read, and a file larger than `max_bytes` is refused.
// Io error when it is not such a file or cannot be read.
Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Reads the file once from start to end through one small buffer that is reused, and
// hands `fn` the content in runs of whole lines: every run but the last ends with
// "\n", and the runs in order are the file's bytes. A line longer than the buffer
// grows it. `fn` returns false to stop early. For large files read line by line,
// whose whole text would cost a buffer (and its fresh pages) the size of the file.
// Io error when the file cannot be opened or read.
Result<void> read_file_in_line_runs(const std::filesystem::path& path,
                                    const std::function<bool(std::string_view)>& fn,
                                    std::size_t buffer_bytes = 256 * 1024);

// Replaces the file's whole content: the bytes go to a new file in the same folder,
// which is flushed to disk and renamed over `path`, so that a failure part-way
// leaves the previous content in place. The folder must exist. The new file is made
// with `mode` (less the umask; by default for the user alone) and never through a
// link already at its name.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   unsigned mode = 0600);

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
