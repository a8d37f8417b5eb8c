// The one shared application state: created once at start-up, handed to every command
// that asks for it, kept until the process ends. Each field carries its own locks (see
// its header); AppState itself has none and is never replaced.
#pragma once

#include <memory>

#include "agent/session_context.h"
#include "agent/session_map.h"
#include "git/git_operation_guard.h"
#include "mcp/mcp_server_interface.h"
#include "store/store_cache.h"
#include "sync/sync_manager.h"
#include "util/event_emitter.h"
#include "util/guarded.h"

namespace corvanite {

struct AppState {
  std::shared_ptr<McpServerState> mcp;  // also kept by the MCP server thread
  SyncManager sync;                     // its shared parts are also kept by the engines
  Guarded<StoreCache> db;               // the command path's connections, one lock
  SessionMap sessions;                  // task id -> running interactive session
  // The tasks whose merge, rebase, launch or clean-up runs now: one of them at a time
  // per task, so that no launch prepares the worktrees a merge is rebasing or removing.
  RunningGitOperations git_operations;
};

// A fresh state: an empty MCP state, no engines, no open stores, no sessions.
std::shared_ptr<AppState> make_app_state();

// The parts of the state that the agent session services work with.
inline SessionContext session_context(AppState& state) { return {state.db, *state.mcp, state.sessions}; }

// A service that works on the command path's store connections as a command handler:
// the handler takes the state and hands the service the connections.
template <typename R, typename... Args>
auto on_command_stores(R (*service)(Guarded<StoreCache>&, Args...)) {
  return [service](AppState& state, Args... args) -> R { return service(state.db, args...); };
}

// A session service as a command handler: the handler is given the state (and the
// handle, where the service takes one) and hands the service its session context.
template <typename R, typename... Args>
auto on_session_context(R (*service)(SessionContext, Args...)) {
  return [service](AppState& state, Args... args) -> R { return service(session_context(state), args...); };
}
template <typename R, typename... Args>
auto on_session_context(R (*service)(const AppHandle&, SessionContext, Args...)) {
  return [service](const AppHandle& app, AppState& state, Args... args) -> R {
    return service(app, session_context(state), args...);
  };
}

}  // namespace corvanite
