// The one shared application state: created once at start-up, handed to every command
// that asks for it, kept until the process ends. Each field carries its own locks (see
// its header); AppState itself has none and is never replaced.
#pragma once

#include <memory>

#include "agent/session_map.h"
#include "mcp/mcp_server_interface.h"
#include "store/store_cache.h"
#include "sync/sync_manager.h"
#include "util/guarded.h"

namespace corvanite {

struct AppState {
  std::shared_ptr<McpServerState> mcp;  // also kept by the MCP server thread
  SyncManager sync;                     // its shared parts are also kept by the engines
  Guarded<StoreCache> db;               // the command path's connections, one lock
  SessionMap sessions;                  // task id -> running interactive session
};

// A fresh state: an empty MCP state, no engines, no open stores, no sessions.
std::shared_ptr<AppState> make_app_state();

}  // namespace corvanite
