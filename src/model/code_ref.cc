/*
 * Converts a CodeRef to JSON text, object members or a JSON value, and back from a value, leaving
 * the layout of its fields to the shared helpers in json_detail.
 */
#include "model/code_ref.h"

#include "model/record_shapes.h"

namespace corvanite {

std::string code_ref_to_json(const CodeRef& ref) { return json_detail::write_document(ref); }

void write_code_ref_fields(JsonWriter& writer, const CodeRef& ref) { json_detail::write_record_fields(writer, ref); }

nlohmann::json code_ref_to_value(const CodeRef& ref) { return json_detail::record_to_value(ref); }

std::expected<CodeRef, JsonError> code_ref_from_value(const nlohmann::json& value) {
  return json_detail::read_value_tree<CodeRef>(value);
}

}  // namespace corvanite
