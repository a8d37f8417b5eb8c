/*
 * Turns one label or a span of labels into JSON by handing them to the shared json_detail code.
 */
#include "model/label.h"

#include "model/record_shapes.h"

namespace corvanite {

void write_label(JsonWriter& writer, const Label& label) { json_detail::JsonCodec<Label>::write(writer, label); }

std::string label_to_json(const Label& label) { return json_detail::write_document(label); }

std::string labels_to_json(std::span<const Label> labels) { return json_detail::write_list(labels); }

}  // namespace corvanite
