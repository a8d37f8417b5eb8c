/*
 * Appends a list of event payloads to one task, in list order, within a single store phase. Both
 * entry points enter the phase through with_project_store and leave the writing to
 * append_in_order, which owns the transaction. The loading variant reads the task only once that
 * transaction has committed.
 */
#include "store/system_events.h"

#include "model/actor.h"
#include "store/event_append.h"
#include "store/store_phases.h"
#include "store/task_reads.h"

namespace corvanite {
namespace {

// One transaction for all: a kill between two of them must not leave a merge
// recorded without its move to done.
Result<void> append_in_order(ProjectStore& store, std::string_view task_id,
                             const std::vector<EventPayload>& payloads, std::int64_t timestamp) {
  // A failed append returns from the loop before commit is reached. An empty list still begins and
  // commits a transaction, and succeeds.
  Transaction transaction = CORVANITE_TRY(Transaction::begin(store.database()));
  for (const EventPayload& payload : payloads) {
    CORVANITE_TRY(append_event_in_transaction(store, transaction, task_id, Actor::system(), payload, timestamp));
  }
  return transaction.commit();
}

}  // namespace

Result<void> record_system_events(Guarded<StoreCache>& db, std::string_view project_id,
                                  std::string_view task_id,
                                  const std::vector<EventPayload>& payloads,
                                  std::int64_t timestamp) {
  return with_project_store(db, project_id, [&](ProjectStore& store) {
    return append_in_order(store, task_id, payloads, timestamp);
  });
}

Result<Task> record_system_events_and_load(Guarded<StoreCache>& db, std::string_view project_id,
                                           std::string_view task_id,
                                           const std::vector<EventPayload>& payloads,
                                           std::int64_t timestamp) {
  return with_project_store(db, project_id, [&](ProjectStore& store) -> Result<Task> {
    // The events are committed by now, so an error from load_task does not mean that they were not
    // recorded.
    CORVANITE_TRY(append_in_order(store, task_id, payloads, timestamp));
    return load_task(store, task_id);
  });
}

}  // namespace corvanite
