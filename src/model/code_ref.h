// CodeRef: a task's reference to one file of a project repository, optionally
// narrowed to a symbol and a line. Read from stored tasks, from payloads and from
// the `add_code_ref` argument; written in every form. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "model/json_error.h"

namespace corvanite {

class JsonWriter;

struct CodeRef {
  std::string repo;  // the repository's display name (see repo_display_name)
  std::string path;  // relative to the repository root
  std::optional<std::string> symbol;
  std::optional<std::string> authored_sha;
  std::optional<std::uint32_t> line_hint;

  bool operator==(const CodeRef&) const = default;
};

// The compact object with all five keys, absent values as null.
std::string code_ref_to_json(const CodeRef& ref);
// The five members written into an object the caller has opened and will close
// (a resolved reference adds its own "stale" member after them).
void write_code_ref_fields(JsonWriter& writer, const CodeRef& ref);
// The value form (keys sorted: authoredSha, lineHint, path, repo, symbol).
nlohmann::json code_ref_to_value(const CodeRef& ref);

// Value reading of a command argument: object or array form, no positions.
std::expected<CodeRef, JsonError> code_ref_from_value(const nlohmann::json& value);

}  // namespace corvanite
