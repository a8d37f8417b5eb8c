// Task numbers. A project that is not cloud-linked numbers its tasks from the
// `task_number` counter; a linked one gives a new task a provisional number from
// `pending_number` and a pending_numbers row until the sync server's permanent number
// arrives as number_assigned. Both continue above the highest projected number, and
// each hand-out is one immediate transaction, so no two creations share a number.
// Runs on the caller's connection and thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/actor.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

struct PendingNumber {
  std::string task_id;
  std::int64_t provisional = 0;

  bool operator==(const PendingNumber&) const = default;
};

// The next local number: one more than the larger of the counter and the highest
// projected number.
Result<std::int64_t> next_task_number(ProjectStore& store);

// Creates a task and returns its new id: its number (provisional when `linked`), its
// task_created event with the re-fold, and when linked its pending_numbers row, in one
// transaction. Title and parent id are stored as given. A project or a parent without
// room for another task (check_new_task_room) fails it, and nothing is written.
Result<std::string> insert_task(ProjectStore& store, const Actor& actor, std::string_view title,
                                const std::optional<std::string>& parent_id, std::int64_t timestamp,
                                bool linked);
// The same inside a transaction the caller began on this store (and commits).
Result<std::string> insert_task_in_transaction(ProjectStore& store, const Transaction& transaction,
                                               const Actor& actor, std::string_view title,
                                               const std::optional<std::string>& parent_id, std::int64_t timestamp,
                                               bool linked);

// The tasks still waiting for their permanent number, in no particular order.
Result<std::vector<PendingNumber>> list_pending_numbers(ProjectStore& store);

// The highest projected number; none when the projection holds no task.
Result<std::optional<std::int64_t>> max_task_number(ProjectStore& store);

}  // namespace corvanite
