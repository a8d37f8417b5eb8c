#include "store/log_copies.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvanite {
namespace {

std::mutex holds_mutex;  // guards holds
// By file: the connections whose LogCopiesHeld live, one entry for each.
std::unordered_map<std::string, std::vector<const sqlite3*>> holds;

}  // namespace

LogCopiesHeld::LogCopiesHeld(const Database& db) {
  const char* file = sqlite3_db_filename(db.handle(), "main");
  if (file == nullptr || *file == '\0') return;
  path_ = file;
  holder_ = db.handle();
  const std::lock_guard hold(holds_mutex);
  holds[path_].push_back(holder_);
}

LogCopiesHeld::LogCopiesHeld(LogCopiesHeld&& other) noexcept
    : path_(std::exchange(other.path_, {})), holder_(std::exchange(other.holder_, nullptr)) {}

LogCopiesHeld::~LogCopiesHeld() {
  if (path_.empty()) return;
  {
    const std::lock_guard hold(holds_mutex);
    if (const auto held = holds.find(path_); held != holds.end()) {
      std::vector<const sqlite3*>& holders = held->second;
      if (const auto at = std::find(holders.begin(), holders.end(), holder_); at != holders.end()) holders.erase(at);
      if (holders.empty()) holds.erase(held);
    }
  }
  // A run that ends inside a transaction (one being rolled back) leaves the copy to
  // the next commit.
  if (sqlite3_get_autocommit(holder_) != 0) copy_log_into_file(holder_, /*then_truncate=*/true);
}

LogCopyHold log_copy_hold(const std::string& path, const sqlite3* db) {
  const std::lock_guard hold(holds_mutex);
  const auto held = holds.find(path);
  if (held == holds.end()) return LogCopyHold::None;
  const bool here = std::find(held->second.begin(), held->second.end(), db) != held->second.end();
  return here ? LogCopyHold::ThisConnection : LogCopyHold::Another;
}

void copy_log_into_file(sqlite3* db, bool then_truncate) {
  int log_frames = 0;
  int copied = 0;
  // As SQLite's own copy after a commit: it waits for no reader or writer.
  const int code = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &log_frames, &copied);
  if (code != SQLITE_OK || !then_truncate || copied < log_frames) return;
  // A truncating copy takes the file's write lock and waits for the readers of the
  // log; with no busy time-out it waits for neither, and returns busy instead.
  (void)sqlite3_busy_timeout(db, 0);
  (void)sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  (void)sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

}  // namespace corvanite
