// Where the write-ahead log of a database file is copied back into the file, and how
// it is kept from growing past a bounded size. SQLite copies the log (a checkpoint,
// with its flush) after the commit that takes it past kLogCopyPages, on whichever
// connection commits; here that copy comes once the committing transaction has given
// its turn back (write_turns.h), so that no other writer waits for it. While a long
// run of commits goes on (a pull's import), its connection holds the copies for the
// file, for every other connection of this process: a user's edit between the run's
// commits would otherwise pay for copying what the run wrote, tens of MB a time. The
// run copies the log itself, after its own commits, once it passes
// kLogSizeLimitBytes, and when its hold ends. A log that has been copied whole starts
// again from its beginning at the next write, and its file is then cut back to
// kLogSizeLimitBytes; one that was large is truncated at once, unless that would wait
// for another connection.
// Safe from any thread.
#pragma once

#include <cstdint>
#include <string>

#include "store/sqlite.h"

struct sqlite3;

namespace corvanite {

// The log's size, in pages, past which a commit copies it into the file, as SQLite's
// default does.
inline constexpr int kLogCopyPages = 1000;

// What the log's file is cut back to when the log starts again from its beginning
// (SQLite's journal_size_limit), and the size past which a run that holds the copies
// copies the log itself and a log copied whole is truncated at once. A pull's
// transactions write tens of MB each; without it the file keeps the largest size the
// log ever had, GBs after a pull of a large project.
inline constexpr std::int64_t kLogSizeLimitBytes = std::int64_t{64} << 20;

// While it lives, commits to the file of `db` on other connections leave its log to
// grow, and commits on `db` itself copy it only past kLogSizeLimitBytes; several may
// live at once. When it goes, `db` (which must outlive it) copies the log into the
// file and truncates it, unless that would wait. Holds nothing for a database without
// a file.
class LogCopiesHeld {
 public:
  explicit LogCopiesHeld(const Database& db);
  LogCopiesHeld(LogCopiesHeld&& other) noexcept;
  LogCopiesHeld& operator=(LogCopiesHeld&&) = delete;
  LogCopiesHeld(const LogCopiesHeld&) = delete;
  LogCopiesHeld& operator=(const LogCopiesHeld&) = delete;
  ~LogCopiesHeld();

 private:
  std::string path_;         // empty once moved from
  sqlite3* holder_ = nullptr;
};

// Who holds the copies of the log of the file at `path` (as SQLite names a
// connection's file), as seen from the connection `db`.
enum class LogCopyHold { None, ThisConnection, Another };
LogCopyHold log_copy_hold(const std::string& path, const sqlite3* db);

// Copies what the log of `db`'s main file holds into the file without waiting for
// any other connection, and when `then_truncate` and the whole log was copied,
// truncates its file, again without waiting (it is left for the next start of the log
// otherwise). Failures are left for the next copy.
void copy_log_into_file(sqlite3* db, bool then_truncate);

}  // namespace corvanite
