/*
 * Appends emitted events to one list and hands out copies made under the same lock, so a test can
 * look at them while other threads still emit.
 */
#include "support/recording_host.h"

namespace corvanite::testing {

void RecordingHost::emit(std::string_view name, nlohmann::json payload) {
  std::lock_guard hold(mutex_);
  events_.push_back({std::string(name), std::move(payload)});
}

std::vector<RecordingHost::Event> RecordingHost::events() const {
  std::lock_guard hold(mutex_);
  return events_;
}

std::vector<nlohmann::json> RecordingHost::payloads(std::string_view name) const {
  // Walks events_ directly: calling events() with this lock held would lock the non-recursive
  // mutex twice.
  std::lock_guard hold(mutex_);
  std::vector<nlohmann::json> found;
  for (const Event& event : events_) {
    if (event.name == name) found.push_back(event.payload);
  }
  return found;
}

}  // namespace corvanite::testing
