#include "platform/loopback_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <utility>

#include "platform/thread_per_connection.h"

namespace corvanite {

LoopbackServer::LoopbackServer(std::size_t max_body_bytes) {
  new_task_queue = [] { return new ThreadPerConnection(); };
  set_payload_max_length(max_body_bytes);
  set_keep_alive_max_count(1000);
  // The library's default shares the port with any other process (SO_REUSEPORT);
  // only a quick restart after the last run's connections is wanted.
  set_socket_options([this](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    // Accepted connections inherit it: replies written in parts are not held back.
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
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
        return handler ? handler(request, response) : httplib::Server::HandlerResponse::Unhandled;
      });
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

std::optional<std::string_view> header_value(const httplib::Request& request, const char* name) {
  const auto found = request.headers.find(name);
  if (found == request.headers.end()) return std::nullopt;
  return std::string_view(found->second);
}

}  // namespace corvanite
