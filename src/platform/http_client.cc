#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace corvanite {
namespace {

// libcurl's global set-up is not thread-safe; it runs once, before the first request.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t append_body(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Runs the request on `handle`, whose options are all set here (a reused handle is
// reset first, which keeps its open connections).
std::expected<HttpResponse, HttpError> perform(CURL* handle, const HttpRequest& request) {
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  const auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!add_header(name + ": " + value)) return std::unexpected(HttpError{"out of memory for request headers", false});
  }
  // A large body is sent at once rather than after an "Expect: 100-continue" round
  // trip, which costs a wait of a second with a server that never answers it.
  if (!request.body.empty() && !add_header("Expect:")) {
    return std::unexpected(HttpError{"out of memory for request headers", false});
  }

  HttpResponse response;
  curl_easy_reset(handle);
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method != "GET" || !request.body.empty()) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  if (request.method == "GET" && request.body.empty()) curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  // Every caller sends a key or token, which libcurl would send on to a redirect's
  // target (it strips only Authorization and cookies across hosts): a redirect is
  // answered as it is, and the caller counts it as a failure.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Only web protocols.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM, safe in threads
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);

  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    return std::unexpected(HttpError{curl_easy_strerror(code), code == CURLE_OPERATION_TIMEDOUT});
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace

struct HttpSession::Handle {
  std::unique_ptr<CURL, CurlDeleter> curl;
};

HttpSession::HttpSession() = default;
HttpSession::~HttpSession() = default;

std::expected<HttpResponse, HttpError> HttpSession::send(const HttpRequest& request) {
  ensure_curl_initialised();  // a wait of its own for the first set-up: before the lock, not under it
  std::lock_guard<std::mutex> hold(mutex_);
  if (!handle_) {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpError{"the HTTP client could not be created", false});
    handle_ = std::make_unique<Handle>(Handle{std::move(curl)});
  }
  return perform(handle_->curl.get(), request);
}

std::expected<HttpResponse, HttpError> http_request(const HttpRequest& request) {
  return HttpSession().send(request);
}

}  // namespace corvanite
