// Event: one entry of a task's event log with its hybrid-logical-clock stamp,
// and the merge order that the stores and the sync code share. Events are only
// written as JSON (a task's history); the stores keep their parts in columns.
// Plain values; the functions are pure and safe from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/actor.h"
#include "model/event_payload.h"

namespace corvanite {

struct Hlc {
  std::int64_t wall = 0;      // milliseconds since the epoch
  std::uint32_t counter = 0;  // orders stamps within one wall value
  auto operator<=>(const Hlc&) const = default;
};

struct Event {
  std::string id;
  std::string task_id;
  std::int64_t seq = 0;  // 1 for the task's first event
  Hlc hlc;
  std::string replica_id;
  Actor actor;
  std::int64_t timestamp = 0;
  EventPayload payload;
  bool operator==(const Event&) const = default;
};

// The four keys of the merge order of a project's events: wall, counter,
// replica id, event id. The ids compare byte by byte, as SQLite's default
// collation does, so an ORDER BY in the store and this comparison agree.
struct MergeOrderKey {
  std::int64_t wall = 0;
  std::uint32_t counter = 0;
  std::string_view replica_id;
  std::string_view event_id;
  std::strong_ordering operator<=>(const MergeOrderKey&) const = default;
};

inline MergeOrderKey merge_order_key(const Event& event) {
  return {event.hlc.wall, event.hlc.counter, event.replica_id, event.id};
}
inline std::strong_ordering compare_merge_order(const Event& a, const Event& b) {
  return merge_order_key(a) <=> merge_order_key(b);
}
// For sorting: whether a comes before b in the merge order.
inline bool merge_order_before(const Event& a, const Event& b) { return compare_merge_order(a, b) < 0; }

// The events, in the order given, as one compact array.
std::string events_to_json(std::span<const Event> events);

}  // namespace corvanite
