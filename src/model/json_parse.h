// Reading a JSON text from outside the program (a command call, an MCP or hook body,
// a peer's reply, a line the agent printed) into a generic value tree. The text is
// first checked whole by the model's own reader, so that it is refused with that
// reader's error, position included, when it is not one JSON value or when it nests
// deeper than kJsonMaxDepth; only a text that passes is built into a tree. Every
// such text goes through parse_json_value. Pure; safe from any thread.
#pragma once

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/json_error.h"

namespace corvanite {

// The value of `text` (one JSON value, white space around it allowed), or the
// reader's error ("recursion limit exceeded at line 1 column 128", "expected value
// at line 1 column 1", ...).
std::expected<nlohmann::json, JsonError> parse_json_value(std::string_view text);

}  // namespace corvanite
