#include "agent/session_map.h"

namespace corvanite {

std::vector<StoppedSession> stop_all_sessions(SessionMap& sessions) {
  std::vector<StoppedSession> stopped;
  auto map = sessions.lock();
  for (auto& [task_id, session] : *map) {
    session->kill_and_reap();
    stopped.push_back({task_id, session->session_id()});
  }
  map->clear();
  return stopped;
}

}  // namespace corvanite
