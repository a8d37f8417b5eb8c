// The running interactive agent sessions, keyed by task id: the `sessions` field of
// AppState. The map sits behind one lock, the sessions lock; stop_all_sessions holds it
// while it kills and reaps every process, and is safe to call from any thread.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/guarded.h"

namespace corvanite {

// One running interactive session. The agent subsystem owns what it holds (terminal,
// child process, output buffer); the map needs only its id and a way to end it.
class AgentSession {
 public:
  virtual ~AgentSession() = default;
  virtual const std::string& session_id() const = 0;
  // Kills the agent's process group and waits until the process has been reaped.
  virtual void kill_and_reap() = 0;
};

using SessionMap = Guarded<std::unordered_map<std::string, std::unique_ptr<AgentSession>>>;

struct StoppedSession {
  std::string task_id;
  std::string session_id;
  bool operator==(const StoppedSession&) const = default;
};

// Empties the map, killing and reaping each session's process under the sessions lock.
// Writes nothing to the stores and sends no event. Returns what it stopped.
std::vector<StoppedSession> stop_all_sessions(SessionMap& sessions);

}  // namespace corvanite
