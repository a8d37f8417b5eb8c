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
inline std::string_view command_reply_head(bool ok) { return ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)"; }

// The reply is copied once, into a string sized for the whole envelope.
inline std::string command_reply_envelope(bool ok, std::string_view json) {
  const std::string_view head = command_reply_head(ok);
  std::string envelope;
  envelope.reserve(head.size() + json.size() + 1);
  envelope.append(head).append(json).push_back('}');
  return envelope;
}

// The same around a reply that the caller gives up: the envelope is made in the
// reply's own buffer, which a large reply written by a growing string nearly always
// has room for, so that its bytes are moved up rather than copied to a new buffer.
inline std::string command_reply_envelope(bool ok, std::string&& json) {
  const std::string_view head = command_reply_head(ok);
  json.reserve(head.size() + json.size() + 1);
  json.insert(0, head);
  json.push_back('}');
  return std::move(json);
}

}  // namespace corvanite
