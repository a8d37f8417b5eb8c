/*
 * Implements the operations on the shared tables of McpServerState, keyed by token, task id or
 * request id. Lookups return copies, or values moved out of their table, so callers work on them
 * with no lock held. An approval's promise is taken out of its table under the lock and fulfilled
 * after it, and forget_mcp_task clears a task's entries one table at a time. The emit functions
 * copy the app handle first and then send the event for the session's project and task.
 */
#include "mcp/mcp_server_interface.h"

#include <openssl/crypto.h>

#include <iterator>
#include <utility>

#include "model/page_events.h"

namespace corvanite {

namespace {

// Removes every entry whose key or value the predicate picks. The entries are
// destroyed after the lock is released: dropping an approval's promise wakes the
// thread that waits on it.
template <typename Map, typename Pick>
void erase_where(Guarded<Map>& slot, Pick pick) {
  // Declared outside the locked call, so the extracted entries live until the function returns,
  // when the lock is already free.
  Map removed;
  slot.with([&](Map& map) {
    for (auto entry = map.begin(); entry != map.end();) {
      // extract invalidates the iterator to the entry it takes, so the next one is fetched first.
      const auto next = std::next(entry);
      // Moving the map node needs no copy of the value, which a promise would not allow.
      if (pick(*entry)) removed.insert(map.extract(entry));
      entry = next;
    }
  });
}

}  // namespace

std::string_view session_kind_name(SessionKind kind) {
  switch (kind) {
    case SessionKind::Coding: return "Coding";
    case SessionKind::Planning: return "Planning";
    case SessionKind::Full: return "Full";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. With no default
  // case, the compiler can warn when a new kind is not handled above.
  return "Coding";
}

std::shared_ptr<McpServerState> new_mcp_server_state() { return std::make_shared<McpServerState>(); }

AppHandle mcp_app_handle(McpServerState& state) {
  // Returns a copy, so the caller sends its event after the lock on the handle is released.
  return state.app.with([](const AppHandle& app) { return app; });
}

std::optional<std::uint16_t> mcp_port(McpServerState& state) {
  return state.port.with([](const auto& port) { return port; });
}

std::optional<std::string> mcp_endpoint_url(McpServerState& state) {
  const auto port = mcp_port(state);
  if (!port) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(*port) + "/mcp";
}

void register_session_token(McpServerState& state, const std::string& token, McpSession session) {
  state.tokens.with([&](auto& tokens) { tokens[token] = std::move(session); });
}

std::optional<McpSession> find_session_by_token(McpServerState& state, std::string_view token) {
  return state.tokens.with([&](const auto& tokens) {
    // Every registered token of the same length is compared in full, so the time
    // taken does not tell how much of a guessed token was right.
    std::optional<McpSession> found;
    for (const auto& [registered, session] : tokens) {
      // Equal sizes are required before the comparison, which reads token.size() bytes from both
      // sides. An empty token finds no session, even if an empty one were registered.
      if (registered.size() == token.size() && !token.empty() &&
          CRYPTO_memcmp(registered.data(), token.data(), token.size()) == 0) {
        // The loop goes on after a match; as keys are unique, no later entry can replace the
        // session found.
        found = session;
      }
    }
    return found;
  });
}

void register_permission_lists(McpServerState& state, const std::string& task_id, PermissionLists lists) {
  state.permission_lists.with([&](auto& all) { all[task_id] = std::move(lists); });
}

std::optional<PermissionLists> permission_lists_of(McpServerState& state, const std::string& task_id) {
  return state.permission_lists.with([&](const auto& all) -> std::optional<PermissionLists> {
    const auto found = all.find(task_id);
    if (found == all.end()) return std::nullopt;
    return found->second;
  });
}

void set_waiting_for_permission(McpServerState& state, const std::string& task_id, bool waiting) {
  state.permission_waiting.with([&](auto& flags) { flags[task_id] = waiting; });
}

bool is_waiting_for_permission(McpServerState& state, std::string_view task_id) {
  return state.permission_waiting.with([&](const auto& flags) {
    // The table is searched with a std::string key, so the view is copied into one. A task without
    // an entry reads as not waiting.
    const auto found = flags.find(std::string(task_id));
    return found != flags.end() && found->second;
  });
}

void mark_waiting_for_user(McpServerState& state, const McpSession& session, bool waiting) {
  // The flag is stored before the event is sent, so a listener that asks for it on receiving the
  // event does not find the value from before this call.
  set_waiting_for_permission(state, session.task_id, waiting);
  emit_permission_state(state, session, waiting);
}

void put_pending_ai_rebase(McpServerState& state, const std::string& task_id, std::string base) {
  state.pending_ai_rebases.with([&](auto& rebases) { rebases[task_id] = std::move(base); });
}

std::optional<std::string> take_pending_ai_rebase(McpServerState& state, const std::string& task_id) {
  // Lookup and removal happen under one lock, so when two threads ask for the same task only one
  // gets the base.
  return state.pending_ai_rebases.with([&](auto& rebases) -> std::optional<std::string> {
    auto found = rebases.find(task_id);
    if (found == rebases.end()) return std::nullopt;
    // The string is moved out before erase destroys the entry that holds it.
    std::string base = std::move(found->second);
    rebases.erase(found);
    return base;
  });
}

bool take_stop_request(McpServerState& state, const std::string& task_id) {
  // erase returns 1 or 0 here, so a second call gives false until emit_should_stop records the
  // task again.
  return state.stop_requests.with([&](auto& requests) { return requests.erase(task_id) > 0; });
}

void add_always_allow_rule(McpServerState& state, const std::string& task_id, std::string rule_key) {
  // The first rule of a task creates its set; adding a key already there changes nothing.
  state.always_allow.with([&](auto& rules) { rules[task_id].insert(std::move(rule_key)); });
}

bool is_always_allowed(McpServerState& state, const std::string& task_id, const std::string& rule_key) {
  return state.always_allow.with([&](const auto& rules) {
    const auto found = rules.find(task_id);
    return found != rules.end() && found->second.contains(rule_key);
  });
}

void forget_mcp_task(McpServerState& state, const std::string& task_id) {
  // Tokens go first, so a request arriving while the other tables are being cleared no longer
  // finds a session. The tables are locked one after another, so other threads can see the task
  // partly removed.
  erase_where(state.tokens, [&](const auto& entry) { return entry.second.task_id == task_id; });
  erase_where(state.permission_waiting, [&](const auto& entry) { return entry.first == task_id; });
  // Dropping a promise here ends its approval's wait at once, without an answer.
  const std::string request_prefix = task_id + ":";
  // The colon keeps similar ids apart: for task "12" the prefix "12:" picks "12:3" but not
  // "123:1".
  erase_where(state.pending_approvals, [&](const auto& entry) { return entry.first.starts_with(request_prefix); });
  erase_where(state.always_allow, [&](const auto& entry) { return entry.first == task_id; });
  erase_where(state.permission_lists, [&](const auto& entry) { return entry.first == task_id; });
  erase_where(state.pending_ai_rebases, [&](const auto& entry) { return entry.first == task_id; });
  state.stop_requests.with([&](auto& requests) { requests.erase(task_id); });
}

bool resolve_approval(McpServerState& state, const std::string& request_id, ApprovalAnswer answer) {
  // Taking the promise out under the lock settles which caller answers: a second call for the same
  // request finds no entry and returns false, so set_value, which throws when used twice, runs
  // once per promise.
  auto sender = state.pending_approvals.with([&](auto& pending) -> std::optional<std::promise<ApprovalAnswer>> {
    auto found = pending.find(request_id);
    if (found == pending.end()) return std::nullopt;
    std::promise<ApprovalAnswer> taken = std::move(found->second);
    pending.erase(found);
    return taken;
  });
  if (!sender) return false;
  // The waiting side keeps its end until it has seen the entry gone, so the answer
  // always reaches it.
  sender->set_value(answer);
  return true;
}

void emit_task_updated(McpServerState& state, const McpSession& session) {
  // This calls the overload that takes a handle and two ids, not itself.
  emit_task_updated(mcp_app_handle(state), session.project_id, session.task_id);
}

void emit_permission_state(McpServerState& state, const McpSession& session, bool waiting) {
  emit_session_permission_state(mcp_app_handle(state), session.project_id, session.task_id, waiting);
}

void emit_should_stop(McpServerState& state, const McpSession& session) {
  // Recorded before the event goes out, so that a stop made in answer to it already finds the
  // request through take_stop_request.
  state.stop_requests.with([&](auto& requests) { requests.insert(session.task_id); });
  emit_session_should_stop(mcp_app_handle(state), session.project_id, session.task_id);
}

}  // namespace corvanite
