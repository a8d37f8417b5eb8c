/*
 * Each label command runs one store function of the project's label rows under with_project_store
 * and passes its result or error on.
 */
#include "commands/task_label_commands.h"

#include <cstdint>

#include "store/project_labels.h"
#include "store/store_phases.h"
#include "util/clock.h"

namespace corvanite {

Result<std::vector<Label>> list_labels(AppState& state, const std::string& project_id) {
  return with_project_store(state.db, project_id, [](ProjectStore& store) { return load_labels(store); });
}

Result<Label> create_label(AppState& state, const std::string& project_id, const std::string& name,
                           const std::string& color) {
  // Taken before the store is asked for, so that a wait for the lock does not shift the label's
  // time.
  const std::int64_t now = now_millis();
  return with_project_store(state.db, project_id,
                            [&](ProjectStore& store) { return insert_label(store, name, color, now); });
}

Result<void> delete_label(AppState& state, const std::string& project_id, const std::string& label_id) {
  // The inner call has a ProjectStore as its first argument and so picks the store's delete_label;
  // it does not call this function again.
  return with_project_store(state.db, project_id,
                            [&](ProjectStore& store) { return delete_label(store, label_id); });
}

}  // namespace corvanite
