// JSON that is already written out as text. Command results travel to the page as
// text because the model's records have a fixed key order (declared order) that a
// generic JSON value, which sorts its keys, would lose.
#pragma once

#include <string>
#include <string_view>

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

// What both hosts hand the page for one command reply: {"ok":true,"value":...} or
// {"ok":false,"error":...}, with the reply's JSON text placed as it stands.
inline std::string command_reply_envelope(bool ok, std::string_view json) {
  std::string envelope = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  envelope.append(json);
  envelope.push_back('}');
  return envelope;
}

}  // namespace corvanite
