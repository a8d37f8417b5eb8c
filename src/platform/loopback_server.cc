#include "platform/loopback_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/connection_stream.h"

namespace corvanite {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxRequestsPerConnection = 1000;
constexpr std::chrono::milliseconds kIoTimeout = 5s;        // one wait for the peer
constexpr std::chrono::milliseconds kKeepAliveIdle = 5s;    // between requests
constexpr std::chrono::milliseconds kStopCheck = 100ms;     // how soon waits notice a stop
// Room for the request line, the header fields and a chunked body's framing.
constexpr std::size_t kHeaderAndFramingBytes = 64 * 1024;

// The connection the current thread serves, for handlers that must end it.
thread_local ConnectionStream* current_connection = nullptr;

void close_current_connection_after_reply(httplib::Response& response) {
  if (current_connection != nullptr) current_connection->close_after_reply();
  response.set_header("Connection", "close");
}

}  // namespace

LoopbackServer::LoopbackServer(LoopbackLimits limits)
    : limits_(limits), connections_(limits.max_connections) {
  set_payload_max_length(limits.max_body_bytes);
  // The library's default shares the port with any other process (SO_REUSEPORT);
  // only a quick restart after the last run's connections is wanted.
  set_socket_options([this](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    listen_socket_ = socket;
  });
  set_pre_routing_handler(nullptr);
}

void LoopbackServer::set_pre_routing_handler(HandlerWithResponse handler) {
  httplib::Server::set_pre_routing_handler(
      [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        // The library compresses a reply whenever the client accepts it, with brotli at
        // its slowest quality: on loopback that costs seconds for a large task list or
        // the page's script and saves nothing. The request object is the library's own
        // mutable one, handed to this check as const.
        const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
        const HandlerResponse handled = handler ? handler(request, response) : HandlerResponse::Unhandled;
        if (handled == HandlerResponse::Handled) close_current_connection_after_reply(response);
        return handled;
      });
}

httplib::Server::HandlerWithContentReader LoopbackServer::with_bounded_body(Handler handler) {
  return [this, handler = std::move(handler)](const httplib::Request& request, httplib::Response& response,
                                              const httplib::ContentReader& reader) {
    std::string body;
    bool too_large = false;
    const bool read = reader([&](const char* data, std::size_t length) {
      too_large = length > limits_.max_body_bytes - body.size();
      if (too_large) return false;
      body.append(data, length);
      return true;
    });
    if (!read) {
      // The library sets 413 itself for a Content-Length above the bound.
      response.status = too_large || response.status == 413 ? 413 : 400;
      close_current_connection_after_reply(response);
      return;
    }
    httplib::Request with_body = request;
    with_body.body = std::move(body);
    handler(with_body, response);
  };
}

std::uint16_t LoopbackServer::bind_loopback(std::uint16_t port) {
  int bound = 0;
  if (port == 0) {
    bound = bind_to_any_port("127.0.0.1");
  } else if (bind_to_port("127.0.0.1", port)) {
    bound = port;
  }
  if (bound <= 0) return 0;
  // The library listens with a backlog of 5, too few for a page or an agent that
  // opens its connections at once (dropped ones are retried only after a second);
  // calling listen again on the socket raises it.
  if (listen_socket_ >= 0) ::listen(listen_socket_, SOMAXCONN);
  return static_cast<std::uint16_t>(bound);
}

void LoopbackServer::serve() {
  const int listening = listen_socket_;
  serving_ = listening >= 0 && !stopped_;
  while (serving_ && !stopped_) {
    pollfd entry{listening, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(kStopCheck.count())) <= 0) continue;
    const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // Out of descriptors: give the connections being served a moment to end.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(kStopCheck);
      continue;
    }
    // Replies written in parts are not held back for the peer's acknowledgement.
    int yes = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    connections_.start(client, [this, client](ThreadPerConnection::Slot& slot) { serve_connection(client, slot); });
  }
  connections_.wait_idle();
  serving_ = false;
}

void LoopbackServer::stop_serving() {
  stopped_ = true;
  connections_.cut_off_waiting();
  const int listening = listen_socket_.exchange(-1);
  if (listening >= 0) {
    ::shutdown(listening, SHUT_RDWR);
    // serve() may still poll it: closed only once serving has ended.
    while (serving_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::close(listening);
  }
}

void LoopbackServer::serve_connection(int socket, ThreadPerConnection::Slot& slot) {
  ConnectionStream stream(socket, kIoTimeout);
  current_connection = &stream;
  const std::size_t budget = limits_.max_body_bytes + limits_.max_body_bytes / 2 + kHeaderAndFramingBytes;
  for (std::size_t served = 0; served < kMaxRequestsPerConnection && !stopped_; ++served) {
    bool request_came = false;
    for (auto waited = 0ms; waited < kKeepAliveIdle && !stopped_ && !request_came && !stream.closing();
         waited += kStopCheck) {
      request_came = stream.wait_for_request(kStopCheck);
    }
    if (!request_came) break;
    stream.begin_request(limits_.request_deadline, budget);
    bool connection_closed = false;
    const bool last = served + 1 == kMaxRequestsPerConnection;
    // The library hands the request over once its headers are read.
    const bool answered =
        process_request(stream, last, connection_closed, [&slot](httplib::Request&) { slot.request_began(); });
    slot.request_ended();
    if (!answered || connection_closed || stream.closing()) break;
  }
  current_connection = nullptr;
}

std::optional<std::string_view> header_value(const httplib::Request& request, const char* name) {
  const auto found = request.headers.find(name);
  if (found == request.headers.end()) return std::nullopt;
  return std::string_view(found->second);
}

}  // namespace corvanite
