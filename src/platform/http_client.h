// The one HTTP client of the program (the AI provider, Linear, the sync server): a
// blocking request over libcurl, with TLS through the system's certificates, proxies
// taken from the environment, and a connect and a total time-out. Redirects are never
// followed (the response is the redirect itself), so a key or token sent with a
// request reaches no other address. http_request keeps no state between calls; an
// HttpSession keeps its connections open for the next request (keep-alive). Both are
// safe from any thread.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvanite {

struct HttpRequest {
  std::string method = "GET";  // GET, POST, ...
  std::string url;
  // Header lines as name and value; values are sent as given (secrets included), and
  // never appear in an HttpError.
  std::vector<std::pair<std::string, std::string>> headers{};
  std::string body{};
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// The request did not produce a response: no connection, a TLS failure, a time-out.
struct HttpError {
  std::string message;  // libcurl's description; carries no header value
  bool timed_out = false;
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
