// The AI safety rating of a tool call the agent asks permission for: one request to
// the AI provider with a fixed system prompt, and the reading of its reply into a
// ToolCallAssessment (a rating from 0, dangerous, to 10, safe, or none, and a short
// summary). Pure functions apart from the request; safe from any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/anthropic_client.h"

namespace corvanite {

struct ToolCallAssessment {
  std::optional<std::uint8_t> rating;
  std::string summary;
  bool operator==(const ToolCallAssessment&) const = default;
};

// {"rating": n or null, "summary": text}, in that order.
std::string to_json_text(const ToolCallAssessment& assessment);

inline constexpr std::string_view kRatingModel = "claude-haiku-4-5";
inline constexpr std::int64_t kRatingMaxTokens = 1024;
extern const std::string_view kRatingSystemPrompt;

// "Tool: {name}\nWorking directory: {cwd}\nInput:\n{input as indented JSON}".
std::string tool_call_user_message(std::string_view tool_name, const nlohmann::json& tool_input,
                                   std::string_view cwd);

// Reads the JSON object between the reply's first "{" and last "}"; a reply not in
// that form gives no rating and the whole reply, trimmed, as the summary. Never fails.
ToolCallAssessment parse_tool_call_rating(std::string_view reply);

// Sends the rating request; "Anthropic completion failed: {}" when no reply came.
std::expected<ToolCallAssessment, std::string> rate_tool_call(const AnthropicClient& client,
                                                              std::string_view tool_name,
                                                              const nlohmann::json& tool_input,
                                                              std::string_view cwd);

}  // namespace corvanite
