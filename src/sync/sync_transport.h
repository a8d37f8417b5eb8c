// The program's only way to the cloud sync server: nine operations, each one HTTP
// request with a JSON body or a query, each reply judged the same way. A transport
// keeps its connection to the server open from one request to the next (its copies
// share it, and their requests take turns); beside it, it holds only what tells it
// that its engine has stopped. Nothing is retried here, and nothing is written to
// standard error: the token never leaves the request header.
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
#include "sync/wire_records.h"
#include "util/error.h"

namespace corvanite {

// The failure of one operation.
struct SyncError {
  enum class Kind { Network, Server };
  Kind kind = Kind::Network;
  std::string message;      // Network: the client's description of the failure
  std::uint16_t status = 0;  // Server: the reply's status, outside 200-299
  std::string body;          // Server: the reply body as text

  static SyncError network(std::string message) { return {Kind::Network, std::move(message), 0, {}}; }
  static SyncError server(std::uint16_t status, std::string body) { return {Kind::Server, {}, status, std::move(body)}; }

  // "network error: {}" or "server returned {}: {}".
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

// No reply, or 408, 429, 502, 503, 504: transient. Any other status: permanent, with
// "{operation} failed: {display text}".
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

  // From now on every request first asks `stopped`, and once it answers true none is
  // sent: each fails at once as a network error. An engine's transport asks its stop
  // signal, so that a stopped engine makes no further request, even in the middle of
  // a cycle. Set before the transport is used.
  void stop_sending_when(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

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
  SyncResult<Reply> send(std::string_view method, const std::string& path, std::string body) const;

  std::string base_url_;
  std::optional<std::string> token_;
  SyncTimeouts timeouts_;
  std::shared_ptr<HttpSession> session_;
  std::function<bool()> stopped_;
};

// The transport of an engine or of a project command, with the account's token.
SyncTransport new_sync_transport(std::string_view server_url, std::string token);

}  // namespace corvanite
