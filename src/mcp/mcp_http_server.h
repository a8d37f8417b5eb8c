// The MCP server's HTTP side: a listener on 127.0.0.1 at a port the system picks,
// with one thread per connection, so that an approval waiting for the user never
// delays another request, and kept-alive connections answered without delay. A
// request whose Host is not ours or whose Origin is not a loopback one gets 403 and
// runs nothing; a request without a registered token is answered without its body
// being read; every other request, whatever its method, goes to handle_mcp_request.
// start_mcp_server keeps its server until the process ends; tests hold an
// McpHttpServer of their own and stop it. Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "mcp/mcp_server_interface.h"
#include "platform/loopback_server.h"
#include "util/error.h"

namespace corvanite {

// Tool inputs carry whole files (an agent's Write), so the body bound is generous.
inline LoopbackLimits mcp_server_limits() { return {.max_body_bytes = 64 * 1024 * 1024}; }

class McpHttpServer {
 public:
  explicit McpHttpServer(std::shared_ptr<McpServerState> state, LoopbackLimits limits = mcp_server_limits());
  ~McpHttpServer();  // stops listening and waits for the requests under way
  McpHttpServer(const McpHttpServer&) = delete;
  McpHttpServer& operator=(const McpHttpServer&) = delete;

  // Binds 127.0.0.1:0 and starts the accepting thread; returns the bound port, or
  // "MCP server bind failed: {}" with the system's reason.
  Result<std::uint16_t> start();
  void stop();

 private:
  std::shared_ptr<McpServerState> state_;
  std::uint16_t port_ = 0;  // set by start before the accepting thread runs
  LoopbackServer server_;
  std::thread accepting_;
};

}  // namespace corvanite
