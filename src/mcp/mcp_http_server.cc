#include "mcp/mcp_http_server.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "mcp/mcp_endpoint.h"
#include "platform/request_checks.h"

namespace corvanite {

namespace {

void answer(McpServerState& state, const httplib::Request& request, httplib::Response& response) {
  std::optional<std::string> authorization;
  if (request.has_header("Authorization")) authorization = request.get_header_value("Authorization");
  const McpReply reply = handle_mcp_request(state, request.target, authorization, request.body);
  response.status = 200;
  response.set_content(reply.body, reply.content_type.c_str());
}

}  // namespace

McpHttpServer::McpHttpServer(std::shared_ptr<McpServerState> state, LoopbackLimits limits)
    : state_(std::move(state)), server_(limits) {
  // A page on another name or origin (DNS rebinding, a site the user visits) is
  // refused before anything runs; agents send no Origin.
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (auto refusal = refuse_host_or_foreign_origin(header_value(request, "Host"), header_value(request, "Origin"),
                                                     port_)) {
      response.status = 403;
      response.set_content(*refusal, "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Without a registered token the answer needs no body, so none is read.
    const auto authorization = header_value(request, "Authorization");
    if (!authorization || !find_session_by_token(*state_, bearer_token_of(*authorization))) {
      answer(*state_, request, response);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  const auto handler = [state = state_](const httplib::Request& request, httplib::Response& response) {
    answer(*state, request, response);
  };
  server_.Get(".*", handler);
  server_.Post(".*", server_.with_bounded_body(handler));
  server_.Put(".*", server_.with_bounded_body(handler));
  server_.Patch(".*", server_.with_bounded_body(handler));
  server_.Delete(".*", server_.with_bounded_body(handler));
  server_.Options(".*", handler);
}

McpHttpServer::~McpHttpServer() { stop(); }

Result<std::uint16_t> McpHttpServer::start() {
  errno = 0;
  port_ = server_.bind_loopback(0);
  if (port_ == 0) {
    const int error = errno;
    return std::unexpected(Error::mcp(std::string("MCP server bind failed: ") +
                                      (error != 0 ? std::strerror(error) : "cannot listen on 127.0.0.1")));
  }
  accepting_ = std::thread([this] { server_.serve(); });
  return port_;
}

void McpHttpServer::stop() {
  server_.stop_serving();
  if (accepting_.joinable()) accepting_.join();
}

Result<void> start_mcp_server(std::shared_ptr<McpServerState> state, AppHandle app) {
  auto server = std::make_unique<McpHttpServer>(state);
  const std::uint16_t port = CORVANITE_TRY(server->start());
  *state->port.lock() = port;
  *state->app.lock() = std::move(app);
  // Never stopped or destroyed: the server ends with the process, and a destructor
  // run at exit would wait for approvals still pending.
  (void)server.release();
  return {};
}

}  // namespace corvanite
