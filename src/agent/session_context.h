// What the services of a task's agent session work with: the stores, the MCP
// server's state and the map of running sessions. Each part carries its own locks
// (see its header); the context only names them, so that a service says what it
// touches. Made by the caller for one call and never kept.
#pragma once

#include "agent/session_map.h"
#include "mcp/mcp_server_interface.h"
#include "store/store_cache.h"
#include "util/guarded.h"

namespace corvanite {

struct SessionContext {
  Guarded<StoreCache>& db;
  McpServerState& mcp;
  SessionMap& sessions;
};

}  // namespace corvanite
