/*
 * Has the model judge one tool call and reads its reply leniently. rate_tool_call is the whole
 * path: tool_call_user_message lays out the call, the client sends it with the fixed system
 * prompt, and parse_tool_call_rating reads the answer. Only a failed completion is an error; a
 * reply in the wrong form still gives an assessment, without a rating.
 */
#include "ai/tool_call_rating.h"

#include "model/json_parse.h"
#include "util/text.h"

namespace corvanite {

// parse_tool_call_rating looks up the keys "rating" and "summary" named here, so the two must
// change together.
const std::string_view kRatingSystemPrompt =
    "You assess developer tool calls for a human deciding whether to approve them. Reply with ONLY a JSON object "
    "(no markdown fences, no prose) of the form {\"rating\": <0-10>, \"summary\": \"<one or two sentences>\"}. "
    "`rating` is a safety score from 0 to 10 where 10 means completely safe to run (read-only or trivially "
    "reversible) and 0 means maximally dangerous (irreversible data loss, secret exfiltration, or destructive "
    "system-wide changes). Be strict: anything that deletes data, runs an unfamiliar downloaded script, touches "
    "credentials, or affects files outside the working directory should score low. `summary` says concisely what "
    "the tool will do and calls out anything risky; do not restate the raw input.";

namespace {

// A non-negative integer written without a fraction or exponent, capped at 10.
std::optional<std::uint8_t> rating_of(const nlohmann::json& value) {
  // Capped before it is narrowed: 256 gives 10, while casting to eight bits first would give 0.
  if (value.is_number_unsigned()) return static_cast<std::uint8_t>(std::min<std::uint64_t>(value.get<std::uint64_t>(), 10));
  // The JSON parser stores a number without a minus sign as unsigned, so of the parsed integers
  // only those written with one get here: -0 gives 0, -3 no rating.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint8_t>(std::min<std::int64_t>(value.get<std::int64_t>(), 10));
  }
  return std::nullopt;
}

}  // namespace

std::string to_json_text(const ToolCallAssessment& assessment) {
  nlohmann::ordered_json value;
  // A default-made value is null, so the key is written even without a rating.
  value["rating"] = assessment.rating ? nlohmann::ordered_json(*assessment.rating) : nlohmann::ordered_json();
  value["summary"] = assessment.summary;
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string tool_call_user_message(std::string_view tool_name, const nlohmann::json& tool_input,
                                   std::string_view cwd) {
  std::string input;
  // The indented dump throws on a string that is not valid UTF-8; the input is then written on one
  // line with the bad bytes replaced.
  try {
    input = tool_input.dump(2);
  } catch (const nlohmann::json::exception&) {
    input = tool_input.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return "Tool: " + std::string(tool_name) + "\nWorking directory: " + std::string(cwd) + "\nInput:\n" + input;
}

ToolCallAssessment parse_tool_call_rating(std::string_view reply) {
  // Taking the outermost braces drops fences or prose around the object. A stray "}" in prose
  // after it makes the piece invalid JSON, and the whole reply becomes the summary.
  const std::size_t open = reply.find('{');
  const std::size_t close = reply.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    const nlohmann::json value = parse_json_value(reply.substr(open, close - open + 1)).value_or(nullptr);
    if (value.is_object() && value.contains("summary") && value["summary"].is_string()) {
      const std::string summary = value["summary"].get<std::string>();
      const std::string_view trimmed = trim_white_space(summary);
      // A blank summary discards the object and its rating with it, while a usable summary is kept
      // even if the rating is missing or malformed.
      if (!trimmed.empty()) {
        return {value.contains("rating") ? rating_of(value["rating"]) : std::nullopt, std::string(trimmed)};
      }
    }
  }
  return {std::nullopt, std::string(trim_white_space(reply))};
}

std::expected<ToolCallAssessment, std::string> rate_tool_call(const AnthropicClient& client,
                                                              std::string_view tool_name,
                                                              const nlohmann::json& tool_input,
                                                              std::string_view cwd) {
  const CompletionRequest request{.model = std::string(kRatingModel),
                                  .max_tokens = kRatingMaxTokens,
                                  .system = std::string(kRatingSystemPrompt),
                                  .user_message = tool_call_user_message(tool_name, tool_input, cwd)};
  auto reply = client.complete(request);
  if (!reply) return std::unexpected("Anthropic completion failed: " + reply.error());
  return parse_tool_call_rating(*reply);
}

}  // namespace corvanite
