/*
 * Makes the shared state and gives it its own MCP state.
 */
#include "commands/app_state.h"

namespace corvanite {

std::shared_ptr<AppState> make_app_state() {
  auto state = std::make_shared<AppState>();
  state->mcp = new_mcp_server_state();
  return state;
}

}  // namespace corvanite
