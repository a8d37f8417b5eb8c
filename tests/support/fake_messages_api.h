// A loopback stand-in of the Messages API for the real agent command line. Every
// POST to /v1/messages that offers tools is answered as a stream of server-sent
// events (message_start, the content blocks, message_delta with the stop reason,
// message_stop): the turn of the script chosen by how many tool results the
// conversation already holds, as text and tool_use blocks; past the script, a closing
// text. Requests without tools (the agent's side questions) get a short text; any
// other path 404. A turn may instead answer with an API error. Every request body is kept. Safe from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/loopback_serving.h"

namespace httplib {
class Server;
}

namespace corvanite::testing {

class FakeMessagesApi {
 public:
  struct ToolCall {
    std::string name;
    nlohmann::json input;
  };
  struct Turn {
    std::string text;
    std::vector<ToolCall> tool_calls;  // none: the turn ends the agent's work
    // Not 0: the turn is answered with this HTTP status and an API error instead.
    int error_status = 0;
    // The API error's message; none: kErrorMessage.
    std::optional<std::string> error_message{};
  };

  // In a turn's text, stands for the escape of a lone UTF-16 surrogate ("\ud800"),
  // which a JSON writer of valid UTF-8 cannot write, but the API may.
  static constexpr std::string_view kLoneSurrogate = "@@lone-surrogate@@";
  // The message of the API error of a turn with an error status.
  static constexpr std::string_view kErrorMessage = "the stand-in refuses this request";

  explicit FakeMessagesApi(std::vector<Turn> script);
  ~FakeMessagesApi();

  // For ANTHROPIC_BASE_URL.
  std::string base_url() const;
  // The bodies of the POSTs to /v1/messages, in arrival order.
  std::vector<nlohmann::json> requests() const;
  // Every tool_result block of the newest request that offered tools, in order.
  std::vector<nlohmann::json> tool_results() const;

 private:
  std::vector<Turn> script_;
  std::unique_ptr<httplib::Server> server_;
  mutable std::mutex mutex_;  // guards requests_
  std::vector<nlohmann::json> requests_;
  std::optional<LoopbackServing> serving_;  // last: it stops before the members its routes use
};

}  // namespace corvanite::testing
