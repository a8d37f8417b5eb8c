// The HTTP server both local servers are built on (the browser host and the MCP
// server): one thread per connection, at most LoopbackLimits::max_connections at
// once; when they are all taken, a new connection takes the slot of the one that
// has waited longest without a request whose headers have been read, which is cut
// off, and is closed at once only when every slot holds such a request
// (ThreadPerConnection). Each request's header and body are read within a
// deadline, and bodies of every framing (chunked too) bounded; up to 1000 requests
// on one kept-alive connection, every reply sent at once (TCP_NODELAY: no wait for
// the peer's delayed acknowledgement), a port that no other process shares, a
// listen backlog beyond the library's 5, and replies sent as they are, never
// compressed. Routes are added as on any httplib::Server, routes that take a body
// through with_bounded_body; serve and stop_serving take the place of the library's
// listen_after_bind and stop. bind_loopback belongs to the thread that sets the
// server up; stop_serving is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <httplib.h>

#include "platform/thread_per_connection.h"

namespace corvanite {

struct LoopbackLimits {
  std::size_t max_body_bytes = 8 * 1024 * 1024;
  std::size_t max_connections = 256;
  // For reading one request's header and body; the handler's own work (a tool
  // approval waiting for the user, an event stream) is not limited by it.
  std::chrono::milliseconds request_deadline{std::chrono::seconds(30)};
};

class LoopbackServer : public httplib::Server {
 public:
  explicit LoopbackServer(LoopbackLimits limits);

  // Binds 127.0.0.1 at `port` (0: one the system picks); the bound port, or 0 with
  // errno telling why.
  std::uint16_t bind_loopback(std::uint16_t port);

  // The check that runs before routing, as on httplib::Server; the request it sees
  // no longer asks for a compressed reply and has no body read yet. A request it
  // answers ends its connection, since its body is left unread.
  void set_pre_routing_handler(HandlerWithResponse handler);

  // The handler, given the request with its body read, for routes that take one
  // (Post, Put, Patch, Delete). A body above max_body_bytes, whatever its framing,
  // is answered 413 without being read further.
  HandlerWithContentReader with_bounded_body(Handler handler);

  // Accepts and serves connections on the bound socket until stop_serving; returns
  // once every connection has ended. Returns at once after stop_serving.
  void serve();
  void stop_serving();
  bool serving() const { return serving_; }

 private:
  void serve_connection(int socket, ThreadPerConnection::Slot& slot);

  const LoopbackLimits limits_;
  std::atomic<int> listen_socket_{-1};  // set while binding
  std::atomic<bool> serving_{false};
  std::atomic<bool> stopped_{false};
  ThreadPerConnection connections_;
};

// The request's first value of the header, none when it has none; the view lives as
// long as the request.
std::optional<std::string_view> header_value(const httplib::Request& request, const char* name);

}  // namespace corvanite
