#include "platform/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "util/decimal.h"
#include "util/error_text.h"
#include "util/text.h"

namespace corvanite {
namespace {

// libcurl's global set-up is not thread-safe; it runs once, before the first request.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one transfer has taken in so far, against the request's bound. libcurl hands
// the body over inflated; the body's bytes as they arrived it counts itself (read
// after each step of the transfer), and it bounds the header lines on its own.
// A failing reply's body is read only as far as its error text needs.
struct Intake {
  CURL* handle;
  std::string* body;
  std::size_t max_bytes;
  bool too_large = false;
  std::optional<bool> failing{};  // known with the body's first bytes
  bool error_text_full = false;   // a failing reply's start has come, and more followed
};

bool is_failing_status(long status) { return status < 200 || status > 299; }

size_t take_body(char* data, size_t size, size_t count, void* target) {
  auto* intake = static_cast<Intake*>(target);
  const std::size_t bytes = size * count;
  if (!intake->failing) {
    long status = 0;
    curl_easy_getinfo(intake->handle, CURLINFO_RESPONSE_CODE, &status);
    intake->failing = is_failing_status(status);
  }
  if (*intake->failing) {
    const std::size_t room = kErrorTextBytes - intake->body->size();
    intake->body->append(data, std::min(bytes, room));
    if (bytes <= room) return bytes;
    intake->error_text_full = true;
    return 0;  // ends the transfer: the rest is never read
  }
  if (intake->body->size() + bytes > intake->max_bytes) {
    intake->too_large = true;
    return 0;  // ends the transfer
  }
  intake->body->append(data, bytes);
  return bytes;
}

// The bytes received of the reply's body so far, as sent (compressed or not).
bool received_too_much(CURL* handle, Intake& intake) {
  if (intake.failing.value_or(false)) return false;  // its intake stops by itself
  curl_off_t body_bytes = 0;
  curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &body_bytes);
  if (static_cast<std::size_t>(body_bytes) > intake.max_bytes) intake.too_large = true;
  return intake.too_large;
}

// What a cut reply's body still held after the `read` bytes: known only from the
// length it announced, and only when it came unencoded (an encoded length counts
// other bytes than those read).
std::optional<std::uint64_t> unread_bytes(CURL* handle, std::size_t read) {
  // Read from the header itself: a length past the reply's bound ends the transfer
  // before libcurl notes it anywhere else.
  struct curl_header* header = nullptr;
  if (curl_easy_header(handle, "Content-Encoding", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) return std::nullopt;
  if (curl_easy_header(handle, "Content-Length", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
  const auto announced = parse_signed_decimal(trim_white_space(header->value));
  if (!announced || *announced < 0 || static_cast<std::uint64_t>(*announced) < read) return std::nullopt;
  return static_cast<std::uint64_t>(*announced) - read;
}

// Whether a connection was made: a protocol failure after it came from the reply.
bool connected(CURL* handle) {
  const char* address = nullptr;
  curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &address);
  return address != nullptr && *address != '\0';
}

HttpError::Kind kind_of(CURLcode code, CURL* handle) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return HttpError::Kind::TimedOut;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return HttpError::Kind::Unreadable;
    // Bytes that are not HTTP at all read as HTTP/0.9, which is refused so.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return connected(handle) ? HttpError::Kind::Unreadable : HttpError::Kind::NoReply;
    default: return HttpError::Kind::NoReply;
  }
}

// The easy handle of a request and the multi handle that runs it: the multi handle
// keeps the connections for the next request of a session, and lets the transfer be
// run step by step, so that it can be abandoned between steps.
struct Handles {
  std::unique_ptr<CURL, CurlDeleter> easy;
  std::unique_ptr<CURLM, MultiDeleter> multi;
};

// Runs the transfer set up on `handles.easy` to its end, or until it is abandoned or
// takes in more than its bound. The code it ended with.
CURLcode run_transfer(Handles& handles, const HttpRequest& request, Intake& intake, bool& abandoned) {
  CURL* easy = handles.easy.get();
  CURLM* multi = handles.multi.get();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode code = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        code = message->data.result;
        done = true;
      }
    }
    if (received_too_much(easy, intake)) {
      code = CURLE_WRITE_ERROR;
      break;
    }
    if (done) break;
    if (request.abandoned && request.abandoned()) {
      abandoned = true;
      break;
    }
    const int wait_ms = static_cast<int>(kAbandonCheckInterval.count());
    if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  // A transfer left unfinished closes its connection; a finished one's is kept.
  curl_multi_remove_handle(multi, easy);
  return code;
}

// Runs the request on `handles`, whose options are all set here (a reused handle is
// reset first, which keeps its open connections).
std::expected<HttpResponse, HttpError> perform(Handles& handles, const HttpRequest& request) {
  CURL* handle = handles.easy.get();
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  const auto add_header = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)headers.release();
    headers.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!add_header(name + ": " + value)) return std::unexpected(HttpError{HttpError::Kind::NoReply, "out of memory for request headers"});
  }
  // A large body is sent at once rather than after an "Expect: 100-continue" round
  // trip, which costs a wait of a second with a server that never answers it.
  if (!request.body.empty() && !add_header("Expect:")) {
    return std::unexpected(HttpError{HttpError::Kind::NoReply, "out of memory for request headers"});
  }

  HttpResponse response;
  Intake intake{handle, &response.body, request.max_reply_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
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
  // A length announced past the bound ends the request before its body is read.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_reply_bytes));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &intake);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);

  bool abandoned = false;
  const CURLcode code = run_transfer(handles, request, intake, abandoned);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  if (abandoned) return std::unexpected(HttpError{HttpError::Kind::Abandoned, "the request was abandoned"});
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  // A failing reply is answered with the start of its body, however it went on: past
  // the start (closed here), or announced past the bound (never read).
  if (response.status != 0 && is_failing_status(response.status) &&
      (intake.error_text_full || code == CURLE_FILESIZE_EXCEEDED)) {
    response.body_cut = true;
    response.body_bytes_unread = unread_bytes(handle, response.body.size());
    return response;
  }
  if (intake.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(HttpError{HttpError::Kind::ReplyTooLarge,
                                     "the reply is larger than " + byte_size_text(request.max_reply_bytes)});
  }
  if (code != CURLE_OK) {
    return std::unexpected(HttpError{kind_of(code, handle), *error_text != '\0' ? error_text : curl_easy_strerror(code)});
  }
  return response;
}

std::expected<Handles, HttpError> new_handles() {
  Handles handles{std::unique_ptr<CURL, CurlDeleter>(curl_easy_init()),
                  std::unique_ptr<CURLM, MultiDeleter>(curl_multi_init())};
  if (!handles.easy || !handles.multi) {
    return std::unexpected(HttpError{HttpError::Kind::NoReply, "the HTTP client could not be created"});
  }
  return handles;
}

}  // namespace

std::string failing_reply_text(const HttpResponse& response) {
  ErrorTextIntake intake;
  intake.add(response.body);
  if (response.body_cut) intake.add_unread(response.body_bytes_unread);
  return intake.text();
}

struct HttpSession::Handle {
  Handles handles;
};

HttpSession::HttpSession() = default;
HttpSession::~HttpSession() = default;

std::expected<HttpResponse, HttpError> HttpSession::send(const HttpRequest& request) {
  ensure_curl_initialised();  // a wait of its own for the first set-up: before the lock, not under it
  std::lock_guard<std::mutex> hold(mutex_);
  if (!handle_) {
    auto handles = new_handles();
    if (!handles) return std::unexpected(std::move(handles).error());
    handle_ = std::make_unique<Handle>(Handle{std::move(*handles)});
  }
  return perform(handle_->handles, request);
}

std::expected<HttpResponse, HttpError> http_request(const HttpRequest& request) {
  return HttpSession().send(request);
}

}  // namespace corvanite
