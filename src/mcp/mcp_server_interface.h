// What the rest of the back end needs of the MCP server: its shared state (the `mcp`
// field of AppState, also kept by the server thread), its start, the time helper and
// the per-task permission-waiting flag. Every function is safe from any thread; each
// slot of McpServerState has its own lock, taken for one lookup or update.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/event_emitter.h"
#include "app/guarded.h"
#include "store/store_error.h"
#include "util/clock.h"

namespace corvanite {

struct McpServerState {
  Guarded<std::optional<std::uint16_t>> port;  // the bound port once the server runs
  Guarded<AppHandle> app;                      // the handle the server sends events with
  // task id -> whether the task's agent waits for the user right now
  Guarded<std::unordered_map<std::string, bool>> permission_waiting;
};

// A fresh, empty state: no port, no handle, no flags. Cannot fail.
std::shared_ptr<McpServerState> new_mcp_server_state();

// Binds the MCP HTTP server to 127.0.0.1 on a port the system picks, records the port
// and the handle in the state and starts the server's own thread. On failure nothing
// runs and the error's display text explains why.
StoreResult<void> start_mcp_server(std::shared_ptr<McpServerState> state, AppHandle app);

// The task's current permission-waiting flag; false when the server holds none.
bool is_waiting_for_permission(McpServerState& state, std::string_view task_id);

}  // namespace corvanite
