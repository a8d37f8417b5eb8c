#include "store/task_text_index_catch_up.h"

#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "store/task_text_index.h"

namespace corvanite {
namespace {

// One step: about 6,000 realistic texts. A write of the user's that comes in meanwhile
// waits for the event the step is at and the step's commit (it ends there when one
// waits), a few milliseconds to a few tens; smaller steps leave the index many more
// small parts to merge (1 MB steps took 40% longer to catch up on 450,000 events, a
// tenth of that a third longer again; 32 MB steps gained nothing more). Events without
// text are only looked at, so many more of them fit.
constexpr CatchUpBound kStep{16'000, 8 * 1024 * 1024};

// A run that failed (the file busy past the time-out, the disk full) is tried again
// after a while, a few times; any later store that finds the index behind asks anew.
constexpr std::chrono::seconds kRetryAfter{5};
constexpr int kMostTries = 12;

// How often a run looks whether its file was deleted or replaced meanwhile.
constexpr std::size_t kMovedLook = 64;

// Whether the connection's file is no longer the one its path names.
bool has_moved(Database& db) {
  int moved = 0;
  return sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

class CatchUpThread {
 public:
  static CatchUpThread& instance() {
    static CatchUpThread worker;
    return worker;
  }

  ~CatchUpThread() {
    {
      const std::lock_guard hold(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void ask(const std::string& file) {
    if (file.empty()) return;  // a database without a file
    {
      const std::lock_guard hold(mutex_);
      asked_.insert_or_assign(file, Asked{Clock::now(), 0});
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
  }

  void hold(const std::string& file) {
    const std::lock_guard hold(mutex_);
    ++holds_[file];
  }

  void release(const std::string& file) {
    {
      const std::lock_guard hold(mutex_);
      const auto held = holds_.find(file);
      if (held == holds_.end() || --held->second > 0) return;
      holds_.erase(held);
    }
    ask(file);
  }

  bool wait(std::chrono::milliseconds most) {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, most, [&] {
      if (!running_.empty()) return false;
      for (const auto& [file, asked] : asked_) {
        if (asked.tries == 0 && !holds_.contains(file)) return false;
      }
      return true;
    });
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Asked {
    Clock::time_point not_before;
    int tries = 0;  // the runs of it that failed
  };

  CatchUpThread() = default;

  void run() {
    std::unique_lock hold(mutex_);
    while (!stopping_) {
      // The first file asked for that is not held, and when it may run.
      auto next = asked_.end();
      for (auto asked = asked_.begin(); asked != asked_.end(); ++asked) {
        if (holds_.contains(asked->first)) continue;
        if (next == asked_.end() || asked->second.not_before < next->second.not_before) next = asked;
      }
      if (next == asked_.end()) {
        changed_.wait(hold);
        continue;
      }
      if (next->second.not_before > Clock::now()) {
        changed_.wait_until(hold, next->second.not_before);
        continue;
      }
      const std::string file = next->first;
      const int tries = next->second.tries;
      asked_.erase(next);
      running_ = file;
      hold.unlock();
      const Result<bool> done = catch_up_file(file);
      hold.lock();
      running_.clear();
      // A run stopped by a hold is asked for again when the hold goes.
      if (!done && tries + 1 < kMostTries && !asked_.contains(file)) {
        asked_.emplace(file, Asked{Clock::now() + kRetryAfter, tries + 1});
      }
      hold.unlock();
      changed_.notify_all();
      hold.lock();
    }
  }

  // Until the index is whole, the file is held or the process stops.
  Result<bool> catch_up_file(const std::string& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return true;  // gone: nothing to catch up on
    Database db = CORVANITE_TRY(Database::open(file, OpenMode::ReadWrite));
    // Should the file be deleted and made again at its path meanwhile (a test's file
    // put back, a project removed and added back), SQLite opens the log beside it by
    // name, the new file's: this connection then writes nothing (it stops once the file
    // has moved), and its close neither copies that log into the old file nor deletes it.
    int persist_log = 1;
    (void)sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist_log);
    (void)sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // A file not brought to this version yet has no index; its open makes one and asks.
    if (!CORVANITE_TRY(has_task_text_index(db))) return true;
    // Looked at before the first step, then every kMovedLook asks (a look is a stat).
    std::size_t asks = 0;
    return catch_up_task_text_index_in_steps(db, [&] {
      if (asks++ % kMovedLook == 0 && has_moved(db)) return true;
      const std::lock_guard hold(mutex_);
      return stopping_ || holds_.contains(file);
    });
  }

  std::mutex mutex_;  // guards every member below, and is held for no store work
  std::condition_variable changed_;
  std::map<std::string, Asked> asked_;  // files to catch up on
  std::map<std::string, int> holds_;    // files held, and by how many
  std::string running_;                 // the file being caught up on, or empty
  bool stopping_ = false;
  std::thread thread_;  // started by the first ask
};

}  // namespace

void catch_up_task_text_index_later(Database& db) { CatchUpThread::instance().ask(database_file(db)); }

void catch_up_task_text_index_later(const std::string& file) { CatchUpThread::instance().ask(file); }

TaskTextIndexCatchUpHold::TaskTextIndexCatchUpHold(Database& db) : file_(database_file(db)) {
  if (!file_.empty()) CatchUpThread::instance().hold(file_);
}

TaskTextIndexCatchUpHold::~TaskTextIndexCatchUpHold() {
  if (!file_.empty()) CatchUpThread::instance().release(file_);
}

Result<bool> catch_up_task_text_index_in_steps(Database& db, const std::function<bool()>& stop) {
  while (true) {
    if (stop && stop()) return false;
    Transaction transaction = CORVANITE_TRY(Transaction::begin(db));
    const bool whole = CORVANITE_TRY(catch_up_task_text_index(
        db, kStep, [&] { return transaction.others_waiting() || (stop && stop()); }));
    CORVANITE_TRY(transaction.commit());
    if (whole) return true;
  }
}

bool wait_for_task_text_index_catch_ups(std::chrono::milliseconds most) {
  return CatchUpThread::instance().wait(most);
}

std::string database_file(Database& db) {
  const char* file = sqlite3_db_filename(db.handle(), "main");
  return file != nullptr ? file : "";
}

}  // namespace corvanite
