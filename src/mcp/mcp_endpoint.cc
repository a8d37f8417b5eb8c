/*
 * Turns one request into one reply. The bearer token is looked up as a session and the path is cut
 * at its query; those two decide between the hook handler, an invalid-token error and answer_rpc.
 * answer_rpc reads the parsed message as a request, runs the named method for that session and
 * wraps the outcome through rpc_result or rpc_error. Nothing is kept here between requests: the
 * session is a copy out of the token table in McpServerState.
 */
#include "mcp/mcp_endpoint.h"

#include <utility>

#include "mcp/hook_endpoint.h"
#include "mcp/mcp_shapes.h"
#include "mcp/tool_catalogue.h"
#include "mcp/tool_dispatch.h"
#include "model/json_parse.h"
#include "util/utf8.h"

namespace corvanite {

namespace {

constexpr std::int64_t kInvalidToken = -32001;
constexpr std::int64_t kParseError = -32700;
constexpr std::int64_t kInvalidRequest = -32600;
constexpr std::int64_t kMethodNotFound = -32601;
constexpr std::int64_t kToolFailed = -32000;

McpReply json_reply(const nlohmann::json& envelope) {
  // With its default handler dump throws on a string that is not valid UTF-8; replace writes
  // U+FFFD in its place, so the reply still goes out.
  return {envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json"};
}

nlohmann::json initialize_result() {
  return {{"protocolVersion", std::string(kMcpProtocolVersion)},
          {"capabilities", {{"tools", nlohmann::json::object()}}},
          {"serverInfo", {{"name", std::string(kMcpServerName)}, {"version", std::string(kMcpServerVersion)}}}};
}

nlohmann::json answer_rpc(McpServerState& state, const McpSession& session, const nlohmann::json& message) {
  auto request = read_arguments<McpRequest>(message);
  // The id belongs to the message that could not be read, so the error carries null in its place.
  if (!request) return rpc_error(nullptr, kInvalidRequest, request.error().message());
  nlohmann::json id = std::move(request->id);
  const std::string method = request->method.value_or("");

  if (method == "initialize") return rpc_result(std::move(id), initialize_result());
  if (method == "ping" || method == "notifications/initialized" || method == "notifications/cancelled") {
    return rpc_result(std::move(id), nlohmann::json::object());
  }
  if (method == "tools/list") return rpc_result(std::move(id), {{"tools", tool_catalogue(session.kind)}});
  if (method == "tools/call") {
    auto value = call_tool(state, session, request->params);
    if (!value) return rpc_error(std::move(id), kToolFailed, value.error().message());
    return rpc_result(std::move(id), std::move(*value));
  }
  return rpc_error(std::move(id), kMethodNotFound, "method not found");
}

}  // namespace

std::string bearer_token_of(std::string_view authorization) {
  // The match is case-sensitive: "Bearer Bearer abc" gives "abc", while "bearer abc" stays whole.
  constexpr std::string_view kPrefix = "Bearer ";
  while (authorization.starts_with(kPrefix)) authorization.remove_prefix(kPrefix.size());
  return std::string(authorization);
}

nlohmann::json rpc_result(nlohmann::json id, nlohmann::json result) {
  return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"result", std::move(result)}};
}

nlohmann::json rpc_error(nlohmann::json id, std::int64_t code, std::string message) {
  return {{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

McpReply handle_mcp_request(McpServerState& state, std::string_view target,
                            const std::optional<std::string>& authorization, std::string_view body) {
  // Without a '?' find gives npos and substr keeps the whole target; "/hook?x=1" becomes "/hook".
  const std::string_view path = target.substr(0, target.find('?'));
  std::optional<McpSession> session;
  if (authorization) session = find_session_by_token(state, bearer_token_of(*authorization));
  if (!is_valid_utf8(body)) body = {};

  // This comes before the session check because the hook handler has its own answer for a request
  // without a session, a plain "ok" and not a JSON-RPC error.
  if (path == "/hook") return handle_hook_request(state, session, body);
  if (!session) return json_reply(rpc_error(nullptr, kInvalidToken, "invalid or missing task token"));
  const auto message = parse_json_value(body);
  if (!message) return json_reply(rpc_error(nullptr, kParseError, "parse error"));
  return json_reply(answer_rpc(state, *session, *message));
}

}  // namespace corvanite
