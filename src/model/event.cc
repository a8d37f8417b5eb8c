/*
 * Serialises a span of events through the shared list writer.
 */
#include "model/event.h"

#include "model/event_shapes.h"

namespace corvanite {

std::string events_to_json(std::span<const Event> events) { return json_detail::write_list(events); }

}  // namespace corvanite
