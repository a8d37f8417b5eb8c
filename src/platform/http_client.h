// The one HTTP client of the program (the AI provider, Linear, the sync server): a
// blocking request over libcurl, with TLS through the system's certificates, proxies
// taken from the environment, and a connect and a total time-out. Redirects are never
// followed (the response is the redirect itself), so a key or token sent with a
// request reaches no other address. What a server sends back is bounded: its body's
// bytes as they arrive and once inflated, each by the request's max_reply_bytes; and
// of a reply with a failing status (outside 200-299) only the start is read, at most
// kErrorTextBytes, before the connection is closed: what a server says when it fails
// is shown as an error text (failing_reply_text), never taken whole. A
// request can be abandoned while it runs: it ends within kAbandonCheckInterval of
// its `abandoned` answering true. http_request keeps no state between calls; an
// HttpSession keeps its connections open for the next request (keep-alive). Both are
// safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanite {

// How often a running request asks whether it is abandoned, at the latest (it also
// asks whenever bytes arrive).
inline constexpr std::chrono::milliseconds kAbandonCheckInterval{50};

// The bound of a reply when the caller names none: far above the small JSON answers
// the program's services give (an account, a count, a completion).
inline constexpr std::size_t kDefaultMaxReplyBytes = std::size_t{4} << 20;

struct HttpRequest {
  std::string method = "GET";  // GET, POST, ...
  std::string url;
  // Header lines as name and value; values are sent as given (secrets included), and
  // never appear in an HttpError.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
  // The most a reply's body may bring: its bytes as sent (compressed or not) and as
  // inflated, each. Past it the request ends as a ReplyTooLarge error. (libcurl
  // bounds the header lines itself, to 300 KiB.)
  std::size_t max_reply_bytes = kDefaultMaxReplyBytes;
  // When set, asked while the request runs; once it answers true the request ends
  // as Abandoned. Called on the requesting thread; must be cheap and not throw.
  std::function<bool()> abandoned{};
};

struct HttpResponse {
  long status = 0;
  // With a failing status, at most the first kErrorTextBytes of the body.
  std::string body;
  // A failing status's body went on past what was read; its length, when the reply
  // announced one (and sent it unencoded), less what was read.
  bool body_cut = false;
  std::optional<std::uint64_t> body_bytes_unread{};
};

// What a reply with a failing status said: its body as an error text (UTF-8, trimmed,
// the cut said where the body went on past its start).
std::string failing_reply_text(const HttpResponse& response);

// The request did not produce a usable response.
struct HttpError {
  enum class Kind {
    NoReply,        // no connection, a TLS failure, a connection that broke off
    TimedOut,       // the connect or total time-out ran out
    Abandoned,      // the request's `abandoned` said so
    ReplyTooLarge,  // past max_reply_bytes, as received or as inflated
    Unreadable,     // what came back is not an HTTP reply, or its content does not inflate
  };
  Kind kind = Kind::NoReply;
  std::string message;  // what went wrong, from libcurl or this client; carries no header value
};

// One request on a connection of its own.
std::expected<HttpResponse, HttpError> http_request(const HttpRequest& request);

// Requests that reuse the connections of the ones before (to the same host and port)
// instead of opening one each. The requests of one session take turns.
class HttpSession {
 public:
  HttpSession();
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  std::expected<HttpResponse, HttpError> send(const HttpRequest& request);

 private:
  struct Handle;
  std::mutex mutex_;  // guards handle_: one request at a time
  std::unique_ptr<Handle> handle_;
};

}  // namespace corvanite
