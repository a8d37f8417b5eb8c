#include "git/worktree_steps.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "util/blocking_wait.h"
#include "util/path_form.h"

namespace corvanite {
namespace {

// Who holds one worktree's step, and how many times over.
struct Holder {
  std::thread::id thread;
  int depth = 0;
};

struct Steps {
  std::mutex mutex;
  std::condition_variable step_ended;
  // Key -> its holder; present while the step is held. Guarded by mutex.
  std::unordered_map<std::string, Holder> held;
};

Steps& steps() {
  static Steps table;
  return table;
}

std::string step_key(const std::filesystem::path& worktree_folder) { return resolved_path(worktree_folder).string(); }

}  // namespace

WorktreeStep::WorktreeStep(const std::filesystem::path& worktree_folder) : key_(step_key(worktree_folder)) {
  Steps& table = steps();
  const std::thread::id self = std::this_thread::get_id();
  const auto try_hold = [&] {
    auto [entry, added] = table.held.try_emplace(key_, Holder{self, 0});
    if (!added && entry->second.thread != self) return false;
    ++entry->second.depth;
    return true;
  };
  {
    const std::lock_guard hold(table.mutex);
    if (try_hold()) return;
  }
  // The pool is told outside the table's lock, which is never held with another.
  const BlockingWait waiting;
  std::unique_lock hold(table.mutex);
  table.step_ended.wait(hold, try_hold);
}

WorktreeStep::~WorktreeStep() {
  Steps& table = steps();
  {
    const std::lock_guard hold(table.mutex);
    const auto entry = table.held.find(key_);
    if (--entry->second.depth > 0) return;
    table.held.erase(entry);
  }
  table.step_ended.notify_all();
}

bool holds_worktree_step(const std::filesystem::path& worktree_folder) {
  Steps& table = steps();
  const std::string key = step_key(worktree_folder);
  const std::lock_guard hold(table.mutex);
  const auto entry = table.held.find(key);
  return entry != table.held.end() && entry->second.thread == std::this_thread::get_id();
}

}  // namespace corvanite
