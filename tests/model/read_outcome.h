// Test helpers for the model's readers: run one reader on one input and get back
// either "ok" or the error's display text, so tables can hold both.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/json_error.h"

namespace corvanite::testing {

template <class T>
std::string outcome(const std::expected<T, JsonError>& result) {
  return result ? std::string("ok") : result.error().display();
}

// Parses `text` as a value tree the way the command surface hands arguments over.
inline nlohmann::json parse_value(std::string_view text) { return nlohmann::json::parse(text); }

}  // namespace corvanite::testing
