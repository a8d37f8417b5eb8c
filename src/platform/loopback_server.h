// The HTTP server both local servers are built on (the browser host and the MCP
// server): one thread per connection, up to 1000 requests on one kept-alive
// connection, every reply sent at once (TCP_NODELAY: no wait for the peer's delayed
// acknowledgement), a port that no other process shares, bounded request bodies,
// a listen backlog beyond the library's 5, and replies sent as they are, never
// compressed. Routes are added as on any httplib::Server; bind_loopback belongs to
// the thread that sets the server up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <httplib.h>

namespace corvanite {

class LoopbackServer : public httplib::Server {
 public:
  explicit LoopbackServer(std::size_t max_body_bytes);

  // Binds 127.0.0.1 at `port` (0: one the system picks); the bound port, or 0 with
  // errno telling why.
  std::uint16_t bind_loopback(std::uint16_t port);

  // The check that runs before routing, as on httplib::Server; the request it sees
  // no longer asks for a compressed reply.
  void set_pre_routing_handler(HandlerWithResponse handler);

 private:
  int listen_socket_ = -1;  // set while binding
};

// The request's first value of the header, none when it has none; the view lives as
// long as the request.
std::optional<std::string_view> header_value(const httplib::Request& request, const char* name);

}  // namespace corvanite
