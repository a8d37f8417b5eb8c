#include "model/event.h"

#include "model/record_shapes.h"

namespace corvanite::json_detail {

template <>
struct JsonCodec<EventPayload> {
  static void write(JsonWriter& w, const EventPayload& payload) { write_event_payload(w, payload); }
};

CORVANITE_JSON_SHAPE(Hlc, "",
    required_field<&Hlc::wall>("wall"),
    required_field<&Hlc::counter>("counter"));

CORVANITE_JSON_SHAPE(Event, "",
    required_field<&Event::id>("id"),
    required_field<&Event::task_id>("taskId"),
    required_field<&Event::seq>("seq"),
    required_field<&Event::hlc>("hlc"),
    required_field<&Event::replica_id>("replicaId"),
    required_field<&Event::actor>("actor"),
    required_field<&Event::timestamp>("timestamp"),
    required_field<&Event::payload>("payload"));

}  // namespace corvanite::json_detail

namespace corvanite {

std::string events_to_json(std::span<const Event> events) { return json_detail::write_list(events); }

}  // namespace corvanite
