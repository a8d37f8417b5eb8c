/*
 * Reads and writes lists of planning messages through the shared JSON templates, which take keys
 * and rules from the PlanningMessage shape in record_shapes.h; the two writers differ only in
 * layout.
 */
#include "model/planning_message.h"

#include "model/record_shapes.h"

namespace corvanite {

std::expected<std::vector<PlanningMessage>, JsonError> read_planning_messages(std::string_view text) {
  return json_detail::read_document<std::vector<PlanningMessage>>(text);
}

std::string planning_messages_to_json(std::span<const PlanningMessage> messages) {
  return json_detail::write_list(messages);
}

std::string planning_messages_to_pretty_json(std::span<const PlanningMessage> messages) {
  return json_detail::write_list(messages, JsonWriter::Layout::Pretty);
}

}  // namespace corvanite
