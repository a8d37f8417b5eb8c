// The MCP server's shared state, McpServerState: the one object through which the
// local MCP server, the agent-session commands and the task commands meet. It lives
// in AppState (the `mcp` field) and is also kept by the server thread and by every
// request thread. Each slot has its own lock, taken for one lookup, insert or
// removal and never while another is held; no lock is held while an event is sent,
// a database is used or an approval waits. Every function here is safe from any
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "util/clock.h"
#include "util/event_emitter.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

// The kind under which an agent launch is registered; it decides which MCP tools the
// agent may call.
enum class SessionKind : std::uint8_t { Coding, Planning, Full };

// "Coding", "Planning" or "Full".
std::string_view session_kind_name(SessionKind kind);

// The registration of one agent launch, found through its bearer token. Request
// handlers work on a copy, so later changes of the token table do not reach them.
struct McpSession {
  std::string project_id;
  std::string task_id;
  SessionKind kind = SessionKind::Coding;
  bool operator==(const McpSession&) const = default;
};

// The permission rules of the agent's own settings files for one task.
struct PermissionLists {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  bool operator==(const PermissionLists&) const = default;
};

// The user's answer to a waiting tool approval.
enum class ApprovalDecision : std::uint8_t { AllowOnce = 0, AllowAndRemember = 1, Deny = 2 };

struct ApprovalAnswer {
  ApprovalDecision decision = ApprovalDecision::AllowOnce;
  bool automatic = false;  // allowed by the front end's auto-accept, not by a click
};

// How long a tool approval waits for the user: below the 600 seconds after which the
// agent's hook command gives up.
inline constexpr std::chrono::milliseconds kApprovalTimeout{590'000};

// Always made by new_mcp_server_state, so that a thread that outlives the command
// which started it (a session's terminal reader) can keep the state alive.
struct McpServerState : std::enable_shared_from_this<McpServerState> {
  Guarded<std::optional<std::uint16_t>> port;  // the bound port once the server runs
  Guarded<AppHandle> app;                      // the handle the server sends events with
  // bearer token -> the launch registered under it
  Guarded<std::unordered_map<std::string, McpSession>> tokens;
  // task id -> whether the task's agent waits for the user right now
  Guarded<std::unordered_map<std::string, bool>> permission_waiting;
  // request id ("<task id>:<n>") -> the sending end of the approval's one answer;
  // dropping it wakes the waiting side without an answer
  Guarded<std::unordered_map<std::string, std::promise<ApprovalAnswer>>> pending_approvals;
  std::atomic<std::uint64_t> request_counter{1};  // numeric part of the next request id
  // request id -> the whole text of a waiting call too large to send to the page,
  // which the page reads in pieces (mcp/approval_view.h)
  Guarded<std::unordered_map<std::string, std::shared_ptr<const std::string>>> approval_texts;
  // task id -> rule keys the user chose to always allow
  Guarded<std::unordered_map<std::string, std::unordered_set<std::string>>> always_allow;
  // task id -> the rules of the agent's settings files
  Guarded<std::unordered_map<std::string, PermissionLists>> permission_lists;
  // task id -> base branch of an AI rebase asked of the agent and not yet recorded
  Guarded<std::unordered_map<std::string, std::string>> pending_ai_rebases;
  // ids of the tasks whose session the server asked to be stopped ("session://should-stop")
  // and that has not been stopped since: the stop that answers it is the program's
  Guarded<std::unordered_set<std::string>> stop_requests;
  // The longest wait of a tool approval; tests shorten it before any approval starts.
  std::chrono::milliseconds approval_timeout = kApprovalTimeout;
};

// A fresh, empty state: no port, no handle, no tokens, counter at 1. Cannot fail.
std::shared_ptr<McpServerState> new_mcp_server_state();

// Binds the MCP HTTP server to 127.0.0.1 on a port the system picks, records the port
// and the handle in the state and starts the server's own thread, which runs until
// the process ends. Fails with "MCP server bind failed: {}" and changes nothing.
Result<void> start_mcp_server(std::shared_ptr<McpServerState> state, AppHandle app);

// A copy of the handle the server sends events with (a handle that sends nothing
// before the server has started).
AppHandle mcp_app_handle(McpServerState& state);
std::optional<std::uint16_t> mcp_port(McpServerState& state);
// "http://127.0.0.1:<port>/mcp", or none while no port is bound.
std::optional<std::string> mcp_endpoint_url(McpServerState& state);

// Registers a launch; a token already registered gets the new session.
void register_session_token(McpServerState& state, const std::string& token, McpSession session);
// The session registered under the token, compared without an early exit on the
// token's contents; none for an unknown token.
std::optional<McpSession> find_session_by_token(McpServerState& state, std::string_view token);
// Replaces the task's rules from the agent's settings files.
void register_permission_lists(McpServerState& state, const std::string& task_id, PermissionLists lists);
// The task's rules, or none when none were registered.
std::optional<PermissionLists> permission_lists_of(McpServerState& state, const std::string& task_id);

// Stores the flag (false included); false for a task never seen.
void set_waiting_for_permission(McpServerState& state, const std::string& task_id, bool waiting);
bool is_waiting_for_permission(McpServerState& state, std::string_view task_id);
// Stores the session's task's flag, then tells the page ("session://permission-state"),
// also when the flag had that value already.
void mark_waiting_for_user(McpServerState& state, const McpSession& session, bool waiting);

// Remembers the base branch of an AI rebase (replacing an earlier one); take returns
// it once and removes it.
void put_pending_ai_rebase(McpServerState& state, const std::string& task_id, std::string base);
std::optional<std::string> take_pending_ai_rebase(McpServerState& state, const std::string& task_id);

// Whether the server asked for the task's session to be stopped since it last was;
// answers once and forgets the request.
bool take_stop_request(McpServerState& state, const std::string& task_id);

// Adds a rule key to the task's always-allow set; whether the set holds a key.
void add_always_allow_rule(McpServerState& state, const std::string& task_id, std::string rule_key);
bool is_always_allowed(McpServerState& state, const std::string& task_id, const std::string& rule_key);

// Drops everything held for the task: its tokens (which stop working at once), its
// waiting flag, its pending approvals (whose waits end without an answer), its
// always-allow rules, its permission lists, its pending AI rebase and its stop request.
void forget_mcp_task(McpServerState& state, const std::string& task_id);

// Delivers an answer to a pending approval and removes it; false when the request is
// not pending (unknown, answered, timed out or dropped).
bool resolve_approval(McpServerState& state, const std::string& request_id, ApprovalAnswer answer);

// The three events of the session's own project and task; nothing is sent before the
// server has a handle.
void emit_task_updated(McpServerState& state, const McpSession& session);
void emit_permission_state(McpServerState& state, const McpSession& session, bool waiting);
// Asking for the stop also records the request (see take_stop_request).
void emit_should_stop(McpServerState& state, const McpSession& session);

}  // namespace corvanite
