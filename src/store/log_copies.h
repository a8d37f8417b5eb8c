// Where the write-ahead log of a database file is copied back into the file. SQLite
// copies it (a checkpoint, with its flush) inside the commit that takes it past
// kLogCopyPages, on whichever connection commits. While a long run of commits goes
// on, one that copies the log beside them (a pull's import) holds those copies for
// the file, for every connection of this process: a user's edit between the import's
// commits would otherwise pay for copying what the import wrote, tens of MB a time.
// Safe from any thread.
#pragma once

#include <string>

#include "store/sqlite.h"

namespace corvanite {

// The log's size, in pages, past which a commit copies it into the file, as SQLite's
// default does.
inline constexpr int kLogCopyPages = 1000;

// While it lives, commits to the file of `db` leave its log to grow; several may live
// at once. Holds nothing for a database without a file.
class LogCopiesHeld {
 public:
  explicit LogCopiesHeld(const Database& db);
  LogCopiesHeld(LogCopiesHeld&& other) noexcept;
  LogCopiesHeld& operator=(LogCopiesHeld&&) = delete;
  LogCopiesHeld(const LogCopiesHeld&) = delete;
  LogCopiesHeld& operator=(const LogCopiesHeld&) = delete;
  ~LogCopiesHeld();

 private:
  std::string path_;  // empty once moved from
};

// Whether a commit to the file at `path` (as SQLite names a connection's file) leaves
// its log as it is.
bool log_copies_held(const std::string& path);

}  // namespace corvanite
