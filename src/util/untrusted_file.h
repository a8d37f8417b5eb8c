// Files in a tree that someone else writes (an agent's workspace and transcript
// folder, what it commits to a repository), read as data and nothing more. A place there is a folder the program
// trusts (its own, or the user's) and a path beneath it, all of whose components are
// someone else's: each is opened from the one before it without following a link (a
// link anywhere on the way is refused, never followed), the last one without waiting
// (a named pipe is never waited on), and only a regular file is read. What is read
// is bounded by the caller. Every read of the program below such a folder goes
// through here, and so does the removal of what the program left there itself.
// Safe from any thread; one open file belongs to one thread at a time.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/file_io.h"
#include "util/folder_entries.h"

namespace corvanite {

struct UntrustedPath {
  std::filesystem::path trusted;   // opened as it is
  std::filesystem::path relative;  // plain names beneath it: none "..", not absolute
  std::filesystem::path full() const { return trusted / relative; }
};

// Why a file was not read; the message names the path and says why, as a warning
// line or an error shows it.
struct FileRefusal {
  enum class Reason { Missing, Link, NotRegular, TooLarge, Unreadable };
  Reason reason;
  std::string message;
};

// An Io error with the refusal's message.
Error to_error(FileRefusal refusal);

template <typename T>
using Untrusted = std::expected<T, FileRefusal>;

// A regular file opened at such a place.
class UntrustedFile {
 public:
  UntrustedFile(UniqueFd fd, const struct stat& status, std::filesystem::path path)
      : fd_(std::move(fd)), status_(status), path_(std::move(path)) {}
  // As it was when opened.
  const struct stat& status() const { return status_; }
  const std::filesystem::path& path() const { return path_; }
  // Up to buffer.size() bytes from where the last read ended; 0 at the end.
  Untrusted<std::size_t> read(std::span<char> buffer);
  // Up to `max_bytes` from where the last read ended, and whether the file ended
  // within them; for the start of a file that may be huge.
  struct Start {
    std::string bytes;
    bool whole = false;
  };
  Untrusted<Start> read_start(std::size_t max_bytes);

 private:
  UniqueFd fd_;
  struct stat status_;
  std::filesystem::path path_;
};

// Missing when nothing is there or a folder on the way is missing; Link when a
// component is a link; NotRegular when a folder on the way is not one or the file
// is not a regular file (a pipe, a folder, a device); Unreadable otherwise.
Untrusted<UntrustedFile> open_untrusted_file(const UntrustedPath& place);

// The folder at the place, opened for listing and for opening what is in it (never
// through a link either); the refusals as open_untrusted_file's, NotRegular when it is
// not a folder.
Untrusted<UniqueFd> open_untrusted_folder(const UntrustedPath& place);

// A folder held open in such a tree: what is in it is listed and opened from it,
// never through a link, so that nothing moved or linked in its place afterwards
// changes what is read.
class UntrustedFolder {
 public:
  // The folder the caller trusts, opened as it is (a link to it is the caller's own
  // doing); Missing, NotRegular or Unreadable as below.
  static Untrusted<UntrustedFolder> open_trusted(const std::filesystem::path& folder);
  // The folder at the place; the refusals as open_untrusted_folder's.
  static Untrusted<UntrustedFolder> open(const UntrustedPath& place);

  const std::filesystem::path& path() const { return path_; }

  // Up to `max_entries` entries in listing order, as list_folder_entries gives them.
  using Listing = FolderListing;
  Untrusted<Listing> list(std::size_t max_entries) const;

  // The folder or regular file at `relative` beneath this one, reached as
  // open_untrusted_file reaches its file.
  Untrusted<UntrustedFolder> folder(const std::filesystem::path& relative) const;
  Untrusted<UntrustedFile> file(const std::filesystem::path& relative) const;

 private:
  UntrustedFolder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;  // opened for listing
  std::filesystem::path path_;
};

// Whether anything is at the place (a link counts), reached without following one.
bool untrusted_entry_exists(const UntrustedPath& place);

// Removes what is at the place when it is an empty regular file or an empty folder,
// reached without following a link; false when nothing was removed.
bool remove_if_empty(const UntrustedPath& place);

// The whole file; TooLarge when it holds, or grows while read to, more than
// `max_bytes`.
Untrusted<std::string> read_untrusted_file(const UntrustedPath& place, std::size_t max_bytes);

}  // namespace corvanite
