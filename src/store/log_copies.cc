#include "store/log_copies.h"

#include <sqlite3.h>

#include <mutex>
#include <unordered_map>
#include <utility>

namespace corvanite {
namespace {

std::mutex holds_mutex;  // guards holds
std::unordered_map<std::string, int> holds;  // by file: how many LogCopiesHeld live

}  // namespace

LogCopiesHeld::LogCopiesHeld(const Database& db) {
  const char* file = sqlite3_db_filename(db.handle(), "main");
  if (file == nullptr || *file == '\0') return;
  path_ = file;
  const std::lock_guard hold(holds_mutex);
  ++holds[path_];
}

LogCopiesHeld::LogCopiesHeld(LogCopiesHeld&& other) noexcept : path_(std::exchange(other.path_, {})) {}

LogCopiesHeld::~LogCopiesHeld() {
  if (path_.empty()) return;
  const std::lock_guard hold(holds_mutex);
  if (const auto held = holds.find(path_); held != holds.end() && --held->second == 0) holds.erase(held);
}

bool log_copies_held(const std::string& path) {
  const std::lock_guard hold(holds_mutex);
  return holds.contains(path);
}

}  // namespace corvanite
