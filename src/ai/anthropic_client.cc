/*
 * Turns one CompletionRequest into a POST and the answer into plain text or an error text.
 * complete builds the JSON body and sorts the outcome three ways: a failed request gives the HTTP
 * client's message, a status outside 200 to 299 goes to service_error_text, and the rest to
 * reply_text. anthropic_client refuses a blank key and reads the address from the environment at
 * each call, so a client already made keeps its old address.
 */
#include "ai/anthropic_client.h"

#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/json_parse.h"
#include "model/reply_messages.h"
#include "platform/http_client.h"
#include "util/text.h"

namespace corvanite {

namespace {

constexpr const char* kDefaultBaseUrl = "https://api.anthropic.com";
constexpr const char* kApiVersion = "2023-06-01";
// The most an answer may hold: the callers ask for completions of a few thousand
// tokens at most, a few tens of KiB of JSON.
constexpr std::size_t kMaxReplyBytes = std::size_t{1} << 20;

// The service's own description of an error answer, when it gives one, read from
// the start of the answer that was kept, as an error text.
std::string service_error_text(const HttpResponse& response) {
  // The status comes first, so a body without a readable message still gives a usable text, such
  // as "the service answered HTTP 404".
  std::string text = "the service answered HTTP " + std::to_string(response.status);
  const ReplyMessages said = reply_messages(response.body, response.body_cut, {"error", "message"});
  if (!said.messages.empty()) text += ": " + said.text(response.body_bytes_unread);
  return text;
}

std::expected<std::string, std::string> reply_text(const std::string& body) {
  // A body that does not parse becomes null and fails the object test below, like JSON of the
  // wrong shape.
  const nlohmann::json reply = parse_json_value(body).value_or(nullptr);
  if (!reply.is_object() || !reply.contains("content") || !reply["content"].is_array()) {
    return std::unexpected(std::string("the service's answer could not be read"));
  }
  std::string text;
  // Text blocks are joined with nothing between them, "ab" and "cd" giving "abcd"; an answer
  // without a text block gives an empty string, not an error.
  for (const auto& block : reply["content"]) {
    if (block.is_object() && block.value("type", "") == "text" && block.contains("text") && block["text"].is_string()) {
      text += block["text"].get<std::string>();
    }
  }
  return text;
}

}  // namespace

// complete appends "/v1/messages", so a slash left at the end would double the one in the path.
AnthropicClient::AnthropicClient(std::string api_key, std::string base_url)
    : api_key_(std::move(api_key)), base_url_(std::move(base_url)) {
  while (base_url_.ends_with('/')) base_url_.pop_back();
}

std::expected<std::string, std::string> AnthropicClient::complete(const CompletionRequest& request) const {
  const nlohmann::json body = {
      {"model", request.model},
      {"max_tokens", request.max_tokens},
      {"system", request.system},
      {"messages", nlohmann::json::array({nlohmann::json{{"role", "user"}, {"content", request.user_message}}})}};
  // The body is dumped with the replace handler because dump by default throws on a string that is
  // not valid UTF-8.
  HttpRequest http{.method = "POST",
                   .url = base_url_ + "/v1/messages",
                   .headers = {{"x-api-key", api_key_},
                               {"anthropic-version", kApiVersion},
                               {"content-type", "application/json"}},
                   .body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                   .max_reply_bytes = kMaxReplyBytes};
  auto response = http_request(http);
  if (!response) return std::unexpected(response.error().message);
  if (response->status < 200 || response->status >= 300) return std::unexpected(service_error_text(*response));
  return reply_text(response->body);
}

std::string anthropic_base_url() {
  const char* configured = std::getenv("ANTHROPIC_BASE_URL");
  return configured != nullptr && *configured != '\0' ? std::string(configured) : std::string(kDefaultBaseUrl);
}

std::expected<AnthropicClient, std::string> anthropic_client(const std::string& api_key) {
  if (trim_white_space(api_key).empty()) return std::unexpected(std::string("Anthropic API key cannot be empty"));
  return AnthropicClient(api_key, anthropic_base_url());
}

}  // namespace corvanite
