#include "model/json_parse.h"

#include "model/json_text_reader.h"

namespace corvanite {

std::expected<nlohmann::json, JsonError> parse_json_value(std::string_view text) {
  // The check walks the text without building anything, so a value nested too deep
  // is refused before any recursive code sees it.
  JsonTextReader reader(text);
  if (auto checked = reader.skip_value(); !checked) return std::unexpected(std::move(checked.error()));
  if (auto finished = reader.finish(); !finished) return std::unexpected(std::move(finished.error()));
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Both readers follow the JSON grammar; this only guards against a text one of
  // them reads differently.
  if (value.is_discarded()) return std::unexpected(JsonError{"invalid JSON text", std::nullopt});
  return value;
}

}  // namespace corvanite
