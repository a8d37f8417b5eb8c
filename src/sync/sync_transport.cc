/*
 * Turns sync operations into a method, a path and a JSON body or query, and puts them all through
 * one private template, send. It asks the stop gate, checks the URL and the token, sends over the
 * shared session, then judges the status and decodes the body, returning at the first step that
 * fails. Failures come back as SyncError values, which classify_sync_error later sorts into ones a
 * cycle may outlast and ones to show. The only state is what the constructor and stop_with set;
 * the operations are const and change none of it.
 */
#include "sync/sync_transport.h"

#include <cctype>
#include <utility>

#include "util/error_text.h"

namespace corvanite {
namespace {

// The client's description of a 2xx reply whose body is not the expected record.
constexpr std::string_view kDecodeFailure = "error decoding response body";
// Why a stopped engine's request was not sent.
constexpr std::string_view kStoppedEngine = "the sync engine was stopped";

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, which a plain char of 0x80 or
    // above can be; hence the cast.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// An absolute http or https URL with a host: anything else is refused before a
// request is made, so that a mistyped address never reaches a guessed scheme.
bool is_absolute_web_url(std::string_view url) {
  std::size_t after_scheme = 0;
  if (starts_with_ignoring_case(url, "http://")) after_scheme = 7;
  else if (starts_with_ignoring_case(url, "https://")) after_scheme = 8;
  else return false;
  if (after_scheme >= url.size()) return false;
  const char first = url[after_scheme];
  return first != '/' && first != '?' && first != '#';
}

// A header value may not carry line breaks or NUL: such a token could add headers
// of its own.
bool is_valid_header_value(std::string_view value) {
  for (char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a blank is
// "+", every other byte is "%XX".
void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Read as unsigned char so that bytes from 0x80 up shift to an index of 0 to 15 in kHex: "é" in
  // UTF-8 is C3 A9 and becomes "%C3%A9".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

// Builds the query with its leading "?", or an empty string when the cursor is zero and no page
// size is given. A zero cursor with a page size of 100 gives "?limit=100".
std::string pull_query(const SyncCursor& after, std::optional<std::int64_t> page_size) {
  std::vector<std::pair<std::string_view, std::string>> pairs;
  // The four cursor parts go together or not at all, since they describe one position.
  if (!after.is_zero()) {
    pairs.emplace_back("afterHlcWall", std::to_string(after.hlc_wall));
    pairs.emplace_back("afterHlcCounter", std::to_string(after.hlc_counter));
    pairs.emplace_back("afterReplicaId", after.replica_id);
    pairs.emplace_back("afterId", after.event_id);
  }
  if (page_size) pairs.emplace_back("limit", std::to_string(*page_size));
  std::string query;
  for (const auto& [key, value] : pairs) {
    // An empty query means this is the first pair, so the "?" is right whether the cursor or the
    // limit comes first.
    query.push_back(query.empty() ? '?' : '&');
    append_form_encoded(query, key);
    query.push_back('=');
    append_form_encoded(query, value);
  }
  return query;
}

// `rest` brings its own leading slash: "p1" and "/events/push" give "/projects/p1/events/push".
std::string project_path(std::string_view cloud_project_id, std::string_view rest) {
  std::string path = "/projects/";
  path.append(cloud_project_id);
  path.append(rest);
  return path;
}

}  // namespace

std::string SyncError::display() const {
  switch (kind) {
    case Kind::Network: return "network error: " + message;
    case Kind::Server: return "server returned " + std::to_string(status) + ": " + body;
    case Kind::Unreadable:
    // These two kinds share the text after the switch. With every kind listed and no default, a
    // compiler can warn when a new kind is added and not handled.
    case Kind::TooLarge: break;
  }
  return "unreadable reply: " + message;
}

// Being of the Network kind, a stop is classified as transient and so never yields a permanent
// error message.
SyncError SyncTransport::stopped_error() { return SyncError::network(std::string(kStoppedEngine)); }

Error to_error(const SyncError& error) { return Error::other(error.display()); }

SyncCycleError classify_sync_error(std::string_view operation, const SyncError& error) {
  if (error.kind == SyncError::Kind::Network) return SyncCycleError::transient();
  // Unreadable and TooLarge end here: a reply did come, so they are not treated like a lost
  // connection.
  if (error.kind != SyncError::Kind::Server) {
    return SyncCycleError::permanent(std::string(operation) + " failed: " + error.display());
  }
  // 503 is transient and drops its text, while 500 or 401 is permanent: "push" with 401 and body
  // "no" gives "push failed: server returned 401: no".
  switch (error.status) {
    case 408:
    case 429:
    case 502:
    case 503:
    case 504:
      return SyncCycleError::transient();
    default:
      return SyncCycleError::permanent(std::string(operation) + " failed: " + error.display());
  }
}

std::string trim_server_url(std::string_view server_url) {
  while (!server_url.empty() && server_url.back() == '/') server_url.remove_suffix(1);
  return std::string(server_url);
}

// Each construction opens its own session object; copying a transport copies the pointer, which is
// how copies come to share one connection.
SyncTransport::SyncTransport(std::string_view server_url, std::optional<std::string> token, SyncTimeouts timeouts)
    : base_url_(trim_server_url(server_url)),
      token_(std::move(token)),
      timeouts_(timeouts),
      session_(std::make_shared<HttpSession>()) {}

SyncTransport new_sync_transport(std::string_view server_url, std::string token) {
  return SyncTransport(server_url, std::move(token));
}

namespace {

// What the client's failure is to the sync: a reply that came but cannot be taken is
// told apart from none, with its cause.
SyncError from_http_error(const HttpError& error, const std::string& url) {
  // Abandoned gives the same error as a request never sent, so callers see one result for a stop
  // whenever it falls. ReplyTooLarge keeps its own kind so that a caller can tell it apart and ask
  // for less.
  switch (error.kind) {
    case HttpError::Kind::Abandoned: return SyncTransport::stopped_error();
    case HttpError::Kind::ReplyTooLarge: return SyncError::too_large(error.message);
    case HttpError::Kind::Unreadable: return SyncError::unreadable(error.message);
    case HttpError::Kind::NoReply:
    case HttpError::Kind::TimedOut: break;
  }
  return SyncError::network("error sending request for url (" + url + "): " + error.message);
}

}  // namespace

// The body can stay in this source file because send is private and every call that instantiates
// it is below.
template <class Reply>
SyncResult<Reply> SyncTransport::send(std::string_view method, const std::string& path, std::string body,
                                      std::size_t max_reply_bytes) const {
  // Asked before anything is built, so a stopped engine's next operation fails without touching
  // the session.
  if (stop_ && stop_->stopped()) return std::unexpected(stopped_error());
  HttpRequest request;
  request.method = std::string(method);
  request.url = base_url_ + path;
  request.connect_timeout = timeouts_.connect;
  request.total_timeout = timeouts_.total;
  request.max_reply_bytes = max_reply_bytes;
  // The callback holds its own reference to the gate and reads it afresh at each call, so a stop
  // that comes during the request is noticed.
  if (stop_) request.abandoned = [stop = stop_] { return stop->stopped(); };
  if (!is_absolute_web_url(request.url)) {
    return std::unexpected(SyncError::network("error building request for url (" + request.url +
                                              "): not an absolute http or https URL"));
  }
  if (token_) {
    if (!is_valid_header_value(*token_)) {
      return std::unexpected(SyncError::network("error building request: the token is not a valid header value"));
    }
    request.headers.emplace_back("Authorization", "Bearer " + *token_);
  }
  // An empty body means none: the GET operations pass {} and so send no Content-Type.
  if (!body.empty()) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
  }

  auto response = session_->send(request);
  if (!response) return std::unexpected(from_http_error(response.error(), request.url));
  // Any status outside 200-299 is a failure, a 3xx that gets this far included, and its body is
  // never decoded as a Reply.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(SyncError::server(static_cast<std::uint16_t>(response->status), failing_reply_text(*response)));
  }
  auto reply = read_reply<Reply>(response->body);
  // The reader's message may quote the reply (a key, a variant's name): it is cut too.
  if (!reply) return std::unexpected(SyncError::unreadable(std::string(kDecodeFailure) + ": " + error_text(reply.error().display())));
  // Moved out of the reader's result, so that a large page of events is not copied.
  return std::move(*reply);
}

SyncResult<AuthCallbackResponse> SyncTransport::register_account(std::string email, std::string password,
                                                                 std::optional<std::string> name) const {
  return send<AuthCallbackResponse>(
      "POST", "/auth/register", write_request(RegisterRequest{std::move(email), std::move(password), std::move(name)}));
}

SyncResult<AuthCallbackResponse> SyncTransport::login(std::string email, std::string password) const {
  return send<AuthCallbackResponse>("POST", "/auth/login",
                                    write_request(LoginRequest{std::move(email), std::move(password)}));
}

SyncResult<AuthCallbackResponse> SyncTransport::auth_callback(std::string subject, std::string email,
                                                              std::optional<std::string> name) const {
  return send<AuthCallbackResponse>(
      "POST", "/auth/callback",
      write_request(AuthCallbackRequest{std::move(subject), std::move(email), std::move(name)}));
}

SyncResult<std::vector<CloudProject>> SyncTransport::get_projects() const {
  return send<std::vector<CloudProject>>("GET", "/projects", {});
}

SyncResult<CloudProject> SyncTransport::create_cloud_project(std::string name, std::string key,
                                                             std::optional<std::int64_t> seed_max_number) const {
  return send<CloudProject>(
      "POST", "/projects",
      write_request(CreateCloudProjectRequest{std::move(name), std::move(key), seed_max_number}));
}

SyncResult<std::int64_t> SyncTransport::seed_project_number(std::string_view cloud_project_id,
                                                            std::int64_t seed_max_number) const {
  // The reply record is opened here so that callers get the bare number. The error is moved into a
  // new result because the two result types differ.
  auto reply = send<SeedNumberResponse>("POST", project_path(cloud_project_id, "/seed-number"),
                                        write_request(SeedNumberRequest{seed_max_number}));
  if (!reply) return std::unexpected(std::move(reply).error());
  return reply->next_number;
}

SyncResult<AllocateNumberResponse> SyncTransport::allocate_number(std::string_view cloud_project_id,
                                                                  std::string task_id,
                                                                  std::optional<std::int64_t> pending_number) const {
  return send<AllocateNumberResponse>("POST", project_path(cloud_project_id, "/numbers/allocate"),
                                      write_request(AllocateNumberRequest{std::move(task_id), pending_number}));
}

SyncResult<PushResponse> SyncTransport::push(std::string_view cloud_project_id, std::vector<PushEvent> events) const {
  // Goes through push_written, so a body written here and one written ahead are sent in the same
  // way.
  return push_written(cloud_project_id, write_request(PushRequest{std::move(events)}));
}

SyncResult<PushResponse> SyncTransport::push_written(std::string_view cloud_project_id, std::string body) const {
  return send<PushResponse>("POST", project_path(cloud_project_id, "/events/push"), std::move(body));
}

SyncResult<PullResponse> SyncTransport::pull(std::string_view cloud_project_id, const SyncCursor& after,
                                             std::optional<std::int64_t> page_size) const {
  // The only operation that replaces send's default bound of 4 MiB, with 64 MiB, because its reply
  // grows with the events of a page. Past that bound the result is TooLarge, and a smaller
  // page_size is the way to get the same events.
  return send<PullResponse>("GET", project_path(cloud_project_id, "/events/pull") + pull_query(after, page_size), {},
                            kMaxPullReplyBytes);
}

}  // namespace corvanite
