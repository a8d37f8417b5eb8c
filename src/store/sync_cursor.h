// A position in the merge order of a project's events (HLC wall, HLC counter,
// replica id, event id): where a cloud-linked project's push or pull stopped.
// A plain value type.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace corvanite {

struct SyncCursor {
  std::int64_t hlc_wall = 0;
  std::int64_t hlc_counter = 0;
  std::string replica_id;
  std::string event_id;

  // The zero cursor (0, 0, "", "") stands before every event.
  bool is_zero() const { return hlc_wall == 0 && hlc_counter == 0 && replica_id.empty() && event_id.empty(); }
  bool operator==(const SyncCursor&) const = default;
  // The merge order: field by field, texts by their bytes.
  auto operator<=>(const SyncCursor&) const = default;
};

}  // namespace corvanite
