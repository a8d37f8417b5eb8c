/*
 * An entry in the map counts as running, whatever its process does.
 */
#include "agent/session_lookup.h"

#include <string>

namespace corvanite {

bool is_session_running(SessionMap& sessions, std::string_view task_id) {
  return sessions.with([&](const auto& map) { return map.contains(std::string(task_id)); });
}

}  // namespace corvanite
