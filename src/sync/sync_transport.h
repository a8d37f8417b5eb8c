// The program's only way to the cloud sync server: nine operations, each one HTTP
// request with a JSON body or a query, each reply judged the same way and bounded in
// size (kMaxPullReplyBytes for a page of the pull, kMaxSyncReplyBytes for the rest).
// A transport keeps its connection to the server open from one request to the next
// (its copies share it, and their requests take turns); beside it, it holds only what
// tells it that its engine has stopped. Nothing is retried here, and nothing is
// written to standard error: the token never leaves the request header.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "store/sync_cursor.h"
#include "sync/stop_gate.h"
#include "sync/wire_records.h"
#include "util/error.h"

namespace corvanite {

// The biggest reply taken for one page of the pull (kPullPageSize events): a page
// of a thousand events of 64 KiB each. A bigger page is asked for again in smaller
// ones (sync_cycle.h), so that a project whose events are large still syncs; a single
// event bigger than this is far past every bound of its fields.
inline constexpr std::size_t kMaxPullReplyBytes = std::size_t{64} << 20;
// The biggest of any other reply: those are an account, a count, a number, or the
// list of an account's cloud projects (tens of thousands of them).
inline constexpr std::size_t kMaxSyncReplyBytes = std::size_t{4} << 20;

// The failure of one operation.
struct SyncError {
  // Network: no reply (or the engine stopped); Server: a status outside 200-299;
  // Unreadable: a reply that cannot be taken (not HTTP, content that does not
  // inflate, a body that does not decode); TooLarge: a reply past its bound.
  enum class Kind { Network, Server, Unreadable, TooLarge };
  Kind kind = Kind::Network;
  std::string message;      // Network, Unreadable, TooLarge: what went wrong
  std::uint16_t status = 0;  // Server: the reply's status, outside 200-299
  // Server: what the reply said, as an error text (its body's start, cut to a few KB
  // with the cut said; util/error_text.h), so that a status never grows with a body.
  std::string body;

  static SyncError network(std::string message) { return {Kind::Network, std::move(message), 0, {}}; }
  static SyncError server(std::uint16_t status, std::string body) { return {Kind::Server, {}, status, std::move(body)}; }
  static SyncError unreadable(std::string message) { return {Kind::Unreadable, std::move(message), 0, {}}; }
  static SyncError too_large(std::string message) { return {Kind::TooLarge, std::move(message), 0, {}}; }

  // "network error: {}", "server returned {}: {}", or "unreadable reply: {}" for a
  // reply that cannot be taken or is too large.
  std::string display() const;
  bool operator==(const SyncError&) const = default;
};

template <typename T>
using SyncResult = std::expected<T, SyncError>;

// The failure as the back end's error, where a transport result leaves the sync code.
Error to_error(const SyncError& error);

// A failed request of a sync cycle, as the engine's status shows it.
struct SyncCycleError {
  enum class Kind { Transient, Permanent };
  Kind kind = Kind::Transient;
  std::string message;  // Permanent only

  static SyncCycleError transient() { return {Kind::Transient, {}}; }
  static SyncCycleError permanent(std::string message) { return {Kind::Permanent, std::move(message)}; }
  bool operator==(const SyncCycleError&) const = default;
};

// No reply, or 408, 429, 502, 503, 504: transient. Any other status, and a reply
// that cannot be taken: permanent, with "{operation} failed: {display text}".
SyncCycleError classify_sync_error(std::string_view operation, const SyncError& error);

// The server URL without its trailing "/" characters (every one of them).
std::string trim_server_url(std::string_view server_url);

// Request time-outs; the server protocol sets none, these keep a silent server from
// holding an engine or a command for ever.
struct SyncTimeouts {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{60'000};
};

class SyncTransport {
 public:
  // No token: the three account operations send no "Authorization" header.
  SyncTransport(std::string_view server_url, std::optional<std::string> token, SyncTimeouts timeouts = {});

  const std::string& base_url() const { return base_url_; }

  // From now on the requests ask the gate: once it is stopped none is sent, and one
  // under way is abandoned within kAbandonCheckInterval; each fails as a network
  // error. An engine's transport holds its stop gate, so that a stopped engine makes
  // no further request, even in the middle of a cycle. Set before it is used.
  void stop_with(std::shared_ptr<StopGate> gate) { stop_ = std::move(gate); }

  // Runs `work`, which stores what replies brought, as a pass of the stop gate:
  // not once the engine has stopped, and a stop waits for it. Whether it ran. A
  // transport of no engine always runs it.
  template <typename Work>
  bool unless_stopped(Work&& work) const {
    if (!stop_) {
      std::forward<Work>(work)();
      return true;
    }
    return stop_->pass(std::forward<Work>(work));
  }
  // The failure of a request that an engine's stop kept from being sent or ended.
  static SyncError stopped_error();

  SyncResult<AuthCallbackResponse> register_account(std::string email, std::string password,
                                                    std::optional<std::string> name) const;
  SyncResult<AuthCallbackResponse> login(std::string email, std::string password) const;
  SyncResult<AuthCallbackResponse> auth_callback(std::string subject, std::string email,
                                                 std::optional<std::string> name) const;

  SyncResult<std::vector<CloudProject>> get_projects() const;
  SyncResult<CloudProject> create_cloud_project(std::string name, std::string key,
                                                std::optional<std::int64_t> seed_max_number) const;
  // The server's next number after seeding.
  SyncResult<std::int64_t> seed_project_number(std::string_view cloud_project_id, std::int64_t seed_max_number) const;
  SyncResult<AllocateNumberResponse> allocate_number(std::string_view cloud_project_id, std::string task_id,
                                                     std::optional<std::int64_t> pending_number) const;
  SyncResult<PushResponse> push(std::string_view cloud_project_id, std::vector<PushEvent> events) const;
  // The same with the request body already written (write_request of a PushRequest),
  // so that it can be written ahead on another thread.
  SyncResult<PushResponse> push_written(std::string_view cloud_project_id, std::string body) const;
  // Events strictly after the cursor; the query carries the cursor unless it is zero,
  // then "limit" when a page size is given.
  SyncResult<PullResponse> pull(std::string_view cloud_project_id, const SyncCursor& after,
                                std::optional<std::int64_t> page_size) const;

 private:
  template <class Reply>
  SyncResult<Reply> send(std::string_view method, const std::string& path, std::string body,
                         std::size_t max_reply_bytes = kMaxSyncReplyBytes) const;

  std::string base_url_;
  std::optional<std::string> token_;
  SyncTimeouts timeouts_;
  std::shared_ptr<HttpSession> session_;
  std::shared_ptr<StopGate> stop_;  // none: not an engine's
};

// The transport of an engine or of a project command, with the account's token.
SyncTransport new_sync_transport(std::string_view server_url, std::string token);

}  // namespace corvanite
