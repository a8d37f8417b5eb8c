/*
 * Plays a scripted conversation without keeping its own position in it: the turn is worked out
 * from each request, by counting the tool_result blocks in its messages, so the same request sent
 * again gets the same turn. The one POST handler, set up in the constructor, parses the body,
 * records it, and answers with an API error, one JSON message or an event stream. The handler only
 * reads the script, so the mutex is needed just for the recorded requests, which the accessors
 * copy out.
 */
#include "support/fake_messages_api.h"

#include <httplib.h>

namespace corvanite::testing {
namespace {

using Json = nlohmann::json;

// Collects from the whole conversation and not just its last message: the size of the result is
// the script position, and the blocks themselves are what tool_results() returns.
std::vector<Json> tool_results_of(const Json& request) {
  std::vector<Json> results;
  for (const Json& message : request.value("messages", Json::array())) {
    const Json content = message.value("content", Json());
    // Content may also be a plain string, which holds no blocks; missing content reads as null and
    // is passed over too.
    if (!content.is_array()) continue;
    for (const Json& block : content) {
      if (block.is_object() && block.value("type", "") == "tool_result") results.push_back(block);
    }
  }
  return results;
}

// An empty list counts as no tools. The contains() check must come first, as operator[] on a const
// object needs the key to exist.
bool offers_tools(const Json& request) { return request.contains("tools") && !request["tools"].empty(); }

// The JSON text of `data` with every kLoneSurrogate mark written as the escape.
std::string with_lone_surrogates(const Json& data) {
  std::string text = data.dump();
  const std::string_view mark = FakeMessagesApi::kLoneSurrogate;
  // Replaced in the dumped text, because a backslash put into the string earlier would be dumped
  // as two. The escape does not contain the mark, so searching on from the same place ends.
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), "\\ud800");
  }
  return text;
}

// The type goes both on the event line and into the data. dump() without an indent escapes line
// breaks, so one data line is enough; the blank line ends the event.
std::string sse(const std::string& type, Json data) {
  data["type"] = type;
  return "event: " + type + "\ndata: " + with_lone_surrogates(data) + "\n\n";
}

std::string streamed_turn(const Json& request, const FakeMessagesApi::Turn& turn, std::size_t step) {
  const Json usage = {{"input_tokens", 10}, {"output_tokens", 1}};
  std::string out = sse("message_start", {{"message",
                                           {{"id", "msg_" + std::to_string(step)},
                                            {"type", "message"},
                                            {"role", "assistant"},
                                            {"model", request.value("model", "")},
                                            {"content", Json::array()},
                                            {"stop_reason", nullptr},
                                            {"stop_sequence", nullptr},
                                            {"usage", usage}}}});
  int index = 0;
  // Without text there is no text block, and the first tool call takes index 0.
  if (!turn.text.empty()) {
    out += sse("content_block_start", {{"index", index}, {"content_block", {{"type", "text"}, {"text", ""}}}});
    out += sse("content_block_delta", {{"index", index}, {"delta", {{"type", "text_delta"}, {"text", turn.text}}}});
    out += sse("content_block_stop", {{"index", index}});
    ++index;
  }
  for (const auto& call : turn.tool_calls) {
    // The step and the block index keep ids apart within a conversation: at step 2, a call after a
    // text block is toolu_2_1, and toolu_2_0 without the text.
    const std::string id = "toolu_" + std::to_string(step) + "_" + std::to_string(index);
    out += sse("content_block_start",
               {{"index", index},
                {"content_block", {{"type", "tool_use"}, {"id", id}, {"name", call.name}, {"input", Json::object()}}}});
    // The block starts with an empty input; the real one follows as a single piece, a string
    // holding JSON, hence its own dump().
    out += sse("content_block_delta",
               {{"index", index}, {"delta", {{"type", "input_json_delta"}, {"partial_json", call.input.dump()}}}});
    out += sse("content_block_stop", {{"index", index}});
    ++index;
  }
  out += sse("message_delta", {{"delta", {{"stop_reason", turn.tool_calls.empty() ? "end_turn" : "tool_use"},
                                          {"stop_sequence", nullptr}}},
                               {"usage", {{"output_tokens", 5}}}});
  out += sse("message_stop", Json::object());
  return out;
}

// Carries text only and always ends the turn; tool calls are sent by streamed_turn alone.
Json whole_message(const Json& request, const std::string& text) {
  return {{"id", "msg_side"},
          {"type", "message"},
          {"role", "assistant"},
          {"model", request.value("model", "")},
          {"content", Json::array({{{"type", "text"}, {"text", text}}})},
          {"stop_reason", "end_turn"},
          {"stop_sequence", nullptr},
          {"usage", {{"input_tokens", 10}, {"output_tokens", 1}}}};
}

}  // namespace

FakeMessagesApi::FakeMessagesApi(std::vector<Turn> script)
    : script_(std::move(script)), server_(std::make_unique<httplib::Server>()) {
  server_->Post(R"(/v1/messages(/count_tokens)?)", [this](const httplib::Request& request,
                                                         httplib::Response& response) {
    Json body = Json::parse(request.body, nullptr, false);
    // With exceptions off, parse() marks bad JSON as discarded. An empty object lets the lookups
    // below fall back to their defaults, so such a request is recorded as {} and answered as one
    // without tools.
    if (body.is_discarded()) body = Json::object();
    // Returns before the recording, so requests() does not hold token counts.
    if (request.path.ends_with("/count_tokens")) {
      response.set_content(Json{{"input_tokens", 10}}.dump(), "application/json");
      return;
    }
    {
      std::lock_guard hold(mutex_);
      // Recorded before the answer is sent, so a test that has seen the answer also finds its
      // request.
      requests_.push_back(body);
    }
    const bool streamed = body.value("stream", false);
    if (!offers_tools(body)) {
      const Json message = whole_message(body, "ok");
      if (!streamed) {
        response.set_content(message.dump(), "application/json");
        return;
      }
      response.set_content(streamed_turn(body, {"ok", {}}, 0), "text/event-stream");
      return;
    }
    // The position grows by tool results, not by turns: if script_[0] makes two calls and both
    // results come back, the next step is 2 and script_[1] is not played.
    const std::size_t step = tool_results_of(body).size();
    const Turn turn = step < script_.size() ? script_[step] : Turn{"All done.", {}};
    // Checked before the streaming choice: an error is plain JSON even when a stream was asked
    // for.
    if (turn.error_status != 0) {
      response.status = turn.error_status;
      response.set_content(Json{{"type", "error"},
                                {"error", {{"type", "invalid_request_error"},
                                           {"message", turn.error_message.value_or(std::string(kErrorMessage))}}}}
                               .dump(),
                           "application/json");
      return;
    }
    if (!streamed) {
      response.set_content(whole_message(body, turn.text.empty() ? "All done." : turn.text).dump(),
                           "application/json");
      return;
    }
    response.set_content(streamed_turn(body, turn, step), "text/event-stream");
  });
  // Comes after the route is registered, since requests can arrive from here on.
  serving_.emplace(*server_);
}

FakeMessagesApi::~FakeMessagesApi() = default;

std::string FakeMessagesApi::base_url() const { return serving_->origin(); }

std::vector<Json> FakeMessagesApi::requests() const {
  std::lock_guard hold(mutex_);
  return requests_;
}

std::vector<Json> FakeMessagesApi::tool_results() const {
  // requests() takes the mutex itself, so it must not be held here. Going from the newest back
  // passes over requests without tools.
  const auto all = requests();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (offers_tools(*it)) return tool_results_of(*it);
  }
  return {};
}

}  // namespace corvanite::testing
