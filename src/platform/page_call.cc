/*
 * Parses the text, checks its shape, then moves the arguments out of the parsed tree; each failed
 * check returns its own text.
 */
#include "platform/page_call.h"

#include <utility>

#include "model/json_parse.h"

namespace corvanite {

std::expected<PageCall, std::string> read_page_call(std::string_view text) {
  auto parsed = parse_json_value(text);
  if (!parsed) return std::unexpected("the command call is not JSON: " + parsed.error().display());
  nlohmann::json& call = *parsed;
  // contains comes before the indexing, which would insert a null member for a missing key.
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    return std::unexpected(std::string(R"(a command call must be {"cmd": name, "args": {...}})"));
  }
  PageCall read{call["cmd"].get<std::string>(), nlohmann::json::object()};
  if (auto args = call.find("args"); args != call.end()) {
    // An explicit null is refused too; only a missing args leaves the empty object.
    if (!args->is_object()) return std::unexpected(std::string("args must be a JSON object"));
    read.args = std::move(*args);
  }
  return read;
}

}  // namespace corvanite
