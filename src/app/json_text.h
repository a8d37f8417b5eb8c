// JSON that is already written out as text. Command results travel to the page as
// text because the model's records have a fixed key order (declared order) that a
// generic JSON value, which sorts its keys, would lose.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace corvanite {

struct JsonText {
  std::string text;
};

// Compact text of a generic value; invalid UTF-8 in strings becomes U+FFFD instead of
// throwing.
inline std::string dump_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvanite
