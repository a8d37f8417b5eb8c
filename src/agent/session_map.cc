/*
 * Looks up, replaces and removes sessions through two helpers, find and take, which expect the
 * caller to hold the sessions lock. Input and output leave the lock with a shared pointer and do
 * their slow part afterwards. Resizing and killing use the session itself and so stay inside the
 * lock.
 */
#include "agent/session_map.h"

#include <utility>

namespace corvanite {
namespace {

using Sessions = std::unordered_map<std::string, std::unique_ptr<AgentSession>>;

// The pointer is borrowed and good only under the lock: once it is released, another thread may
// remove and destroy the session.
AgentSession* find(Sessions& map, std::string_view task_id) {
  const auto found = map.find(std::string(task_id));
  return found == map.end() ? nullptr : found->second.get();
}

// Takes the task's entry out of the map; null when there is none.
std::unique_ptr<AgentSession> take(Sessions& map, std::string_view task_id) {
  // Extracting removes the entry in the same step, so of two callers racing to end a session just
  // one gets it.
  auto node = map.extract(std::string(task_id));
  return node.empty() ? nullptr : std::move(node.mapped());
}

}  // namespace

Result<void> session_input(SessionMap& sessions, std::string_view task_id, std::string_view data) {
  std::shared_ptr<SessionInput> input;
  {
    auto map = sessions.lock();
    AgentSession* session = find(*map, task_id);
    if (session == nullptr) {
      return std::unexpected(Error::other("no running session for " + std::string(task_id)));
    }
    input = session->input();
  }
  // A session without a terminal succeeds and drops the data; only a missing session is an error.
  return input ? input->write(data) : Result<void>();
}

std::string session_output(SessionMap& sessions, std::string_view task_id) {
  const std::shared_ptr<const RetainedOutput> output = sessions.with([&](Sessions& map) {
    const AgentSession* session = find(map, task_id);
    return session == nullptr ? nullptr : session->output();
  });
  return output ? output->text() : std::string();
}

Result<void> session_resize(SessionMap& sessions, std::string_view task_id, std::uint16_t rows,
                            std::uint16_t cols) {
  auto map = sessions.lock();
  AgentSession* session = find(*map, task_id);
  return session == nullptr ? Result<void>() : session->resize(rows, cols);
}

void insert_session(SessionMap& sessions, std::string task_id, std::unique_ptr<AgentSession> session) {
  std::unique_ptr<AgentSession> replaced = sessions.with([&](Sessions& map) {
    // For a new task id, map[] first makes a null entry, so the exchange hands back null.
    return std::exchange(map[std::move(task_id)], std::move(session));
  });
  // `replaced` goes out of scope here, outside the lock; its process is left running.
}

std::optional<std::string> kill_session(SessionMap& sessions, std::string_view task_id) {
  auto map = sessions.lock();
  std::unique_ptr<AgentSession> session = take(*map, task_id);
  if (!session) return std::nullopt;
  // Still under the lock, so nobody finds the task without a session while its process lives.
  session->kill_and_reap();
  return session->session_id();
}

std::optional<std::string> forget_session(SessionMap& sessions, std::string_view task_id) {
  std::unique_ptr<AgentSession> session = sessions.with([&](Sessions& map) { return take(map, task_id); });
  if (!session) return std::nullopt;
  return session->session_id();
}

std::vector<StoppedSession> stop_all_sessions(SessionMap& sessions) {
  std::vector<StoppedSession> stopped;
  auto map = sessions.lock();
  for (auto& [task_id, session] : *map) {
    session->kill_and_reap();
    // The ids are copied before clear() destroys the sessions.
    stopped.push_back({task_id, session->session_id()});
  }
  map->clear();
  return stopped;
}

}  // namespace corvanite
