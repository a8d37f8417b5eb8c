#include "bench_store_log.h"

#include <utility>

#include "store/event_append.h"

namespace corvanite::bench {

Result<void> store_task_log(ProjectStore& store, const std::string& task_id, std::vector<EventPayload> payloads,
                            std::int64_t& wall) {
  EventRowWriter rows = CORVANITE_TRY(EventRowWriter::prepare(store, DuplicateEventId::Fail));
  std::int64_t seq = 0;
  for (EventPayload& payload : payloads) {
    const std::string payload_json = event_payload_to_json(payload);
    const Event event{task_id + "-event-" + std::to_string(seq), task_id, ++seq, Hlc{wall, 0}, store.replica_id(),
                      Actor::user(), wall, std::move(payload)};
    ++wall;
    CORVANITE_TRY(rows.store(event, payload_json));
  }
  return {};
}

}  // namespace corvanite::bench
