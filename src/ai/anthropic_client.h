// A small client for the Anthropic Messages API over the program's HTTP client: one
// completion with a system prompt and one user message, answering the text of the
// model's reply. The service's address is ANTHROPIC_BASE_URL when set (so tests can
// point it at a loopback server), else the public endpoint. The key travels only in
// the request header; no error text carries it. Keeps no state between calls; safe
// from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace corvanite {

struct CompletionRequest {
  std::string model;
  std::int64_t max_tokens = 0;
  std::string system;
  std::string user_message;
};

class AnthropicClient {
 public:
  AnthropicClient(std::string api_key, std::string base_url);

  // The model's reply text (its text blocks joined), or a description of why there
  // is none: no connection, an error answer of the service, an unreadable answer.
  std::expected<std::string, std::string> complete(const CompletionRequest& request) const;

  const std::string& base_url() const { return base_url_; }

 private:
  std::string api_key_;  // never logged or put into an error text
  std::string base_url_;
};

// "https://api.anthropic.com", or ANTHROPIC_BASE_URL when it is set and not empty.
std::string anthropic_base_url();

// A client for the key as given; "Anthropic API key cannot be empty" for a key that
// is blank after trimming.
std::expected<AnthropicClient, std::string> anthropic_client(const std::string& api_key);

}  // namespace corvanite
