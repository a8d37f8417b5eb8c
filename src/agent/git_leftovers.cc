#include "agent/git_leftovers.h"

#include <mutex>

#include "git/nested_git.h"
#include "git/operation_state.h"
#include "store/system_events.h"
#include "util/clock.h"
#include "util/uuid.h"
#include "util/warning_line.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

// Held through each pass: two ends of one session (a stop and the exit it causes, a
// cancel and a terminal) would otherwise walk one workspace at once.
std::mutex passes;

}  // namespace

PutAsidePass put_aside_git_leftovers(std::string_view task_id, const fs::path& workspace,
                                     std::span<const std::string> repositories) {
  const std::lock_guard one_at_a_time(passes);
  PutAsidePass pass;
  auto store = PutAsideStore::open(task_id);
  if (!store) {
    pass.failures.push_back("the put-aside folder cannot be made: " + store.error().message());
  } else {
    pass.add(put_aside_nested_git(*store, workspace, repositories));
    pass.add(put_aside_operation_state(*store, workspace));
  }
  for (const std::string& failure : pass.failures) {
    write_warning_line("put-aside warning (task " + std::string(task_id) + "): " + failure);
  }
  return pass;
}

void announce_put_aside(Guarded<StoreCache>& db, const std::string& project_id, const std::string& task_id) {
  const PutAsideNews news = unannounced_put_aside(task_id);
  if (news.names.empty()) return;
  auto told = record_system_events(db, project_id, task_id,
                                   {CommentAdded{new_uuid(), put_aside_note(news), std::nullopt}}, now_millis());
  // Noted after the line: a kill between the two tells of them once more, never not at all.
  if (told) told = note_put_aside_announced(task_id, news.names);
  if (!told) write_warning_line("put-aside warning (task " + task_id + "): " + told.error().message());
}

}  // namespace corvanite
