// A command call as the page sends it to either host, {"cmd": name, "args": {...}},
// read from its JSON text. Pure; safe from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvanite {

struct PageCall {
  std::string cmd;
  nlohmann::json args;  // an object; empty when the call has no "args"
};

// The call, or the error text the host answers it with: the JSON reader's error for
// a text that is not JSON (or nests too deep), or what the shape lacks.
std::expected<PageCall, std::string> read_page_call(std::string_view text);

}  // namespace corvanite
