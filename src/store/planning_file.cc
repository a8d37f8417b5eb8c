#include "store/planning_file.h"

#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "store/data_dir.h"
#include "util/clock.h"
#include "util/file_io.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// What a planning file holds: none when it is missing, a damaged mark when it exists
// but is not a readable conversation.
struct StoredConversation {
  bool damaged = false;
  std::vector<PlanningMessage> messages;
};

StoredConversation read_conversation(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return {};
  auto text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) return {true, {}};
  auto messages = read_planning_messages(*text);
  if (!messages) return {true, {}};
  return {false, std::move(*messages)};
}

// One lock per planning file for the life of the process, so that the read, change
// and write of one append never interleave with another's.
std::mutex& lock_for(const std::filesystem::path& path) {
  static std::mutex locks_mutex;
  static std::unordered_map<std::string, std::unique_ptr<std::mutex>> locks;  // guarded by locks_mutex
  std::lock_guard guard(locks_mutex);
  std::unique_ptr<std::mutex>& lock = locks[path.string()];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

// Renames the file to "<name>.corrupt-<ms>" beside it, choosing a later millisecond
// when that name is taken.
Result<void> move_aside(const std::filesystem::path& path) {
  for (std::int64_t at = now_millis();; ++at) {
    std::filesystem::path aside = path;
    aside += ".corrupt-" + std::to_string(at);
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, error))) continue;
    std::filesystem::rename(path, aside, error);
    if (error) return std::unexpected(Error::io(error));
    return {};
  }
}

}  // namespace

Result<std::vector<PlanningMessage>> planning_transcript(std::string_view project_id,
                                                         std::string_view task_id) {
  const std::filesystem::path path = CORVANITE_TRY(planning_path(project_id, task_id));
  return read_conversation(path).messages;
}

Result<void> append_planning_message(std::string_view project_id, std::string_view task_id,
                                     const PlanningMessage& message) {
  const std::filesystem::path path = CORVANITE_TRY(planning_path(project_id, task_id));
  CORVANITE_TRY(create_folders(path.parent_path()));
  std::lock_guard guard(lock_for(path));
  StoredConversation stored = read_conversation(path);
  if (stored.damaged) CORVANITE_TRY(move_aside(path));
  stored.messages.push_back(message);
  return write_file_atomically(path, planning_messages_to_pretty_json(stored.messages));
}

}  // namespace corvanite
