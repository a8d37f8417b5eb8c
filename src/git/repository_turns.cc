#include "git/repository_turns.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "util/blocking_wait.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// One repository's line: tickets are handed out in the order asked and served in the
// same order.
struct Line {
  std::uint64_t next_ticket = 0;
  std::uint64_t serving = 0;
};

struct Turns {
  std::mutex mutex;
  std::condition_variable turn_ended;
  // Key -> its line; present while a turn of it is held or waited for. Guarded by mutex.
  std::unordered_map<std::string, Line> lines;
};

Turns& turns() {
  static Turns table;
  return table;
}

}  // namespace

std::string repository_turn_key(const fs::path& repository) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(repository, error);
  if (error) real = repository.lexically_normal();
  if (real.filename().empty()) real = real.parent_path();  // a trailing separator
  if (real.filename() == ".git") real = real.parent_path();
  return real.string();
}

std::size_t repository_turns_in_line(const fs::path& repository) {
  const std::string key = repository_turn_key(repository);
  Turns& table = turns();
  std::lock_guard hold(table.mutex);
  const auto line = table.lines.find(key);
  return line == table.lines.end() ? 0 : line->second.next_ticket - line->second.serving;
}

RepositoryTurn::RepositoryTurn(const fs::path& repository) : key_(repository_turn_key(repository)) {
  Turns& table = turns();
  const bool now = [&] {
    std::lock_guard hold(table.mutex);
    Line& line = table.lines[key_];
    ticket_ = line.next_ticket++;
    return line.serving == ticket_;
  }();
  if (now) return;
  // The pool is told outside the table's lock, which is never held with another.
  const BlockingWait waiting;
  std::unique_lock hold(table.mutex);
  // The line stays in the table while this ticket is not served.
  table.turn_ended.wait(hold, [&] { return table.lines.at(key_).serving == ticket_; });
}

RepositoryTurn::~RepositoryTurn() {
  Turns& table = turns();
  {
    std::lock_guard hold(table.mutex);
    const auto line = table.lines.find(key_);
    if (++line->second.serving == line->second.next_ticket) table.lines.erase(line);
  }
  table.turn_ended.notify_all();
}

}  // namespace corvanite
