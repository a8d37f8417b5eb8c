#include "store/busy_wait.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace corvanite {
namespace {

int try_again_shortly(void*, int tries_so_far) {
  using Clock = std::chrono::steady_clock;
  // One wait at a time per thread: it begins when SQLite reports the first try.
  thread_local Clock::time_point waiting_since;
  const Clock::time_point now = Clock::now();
  if (tries_so_far == 0) waiting_since = now;
  if (now - waiting_since >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;  // give up: SQLITE_BUSY
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

}  // namespace

Result<void> wait_briefly_when_busy(Database& db) {
  const int code = sqlite3_busy_handler(db.handle(), &try_again_shortly, nullptr);
  if (code != SQLITE_OK) return std::unexpected(Error::database(sqlite3_errstr(code), code));
  return {};
}

}  // namespace corvanite
