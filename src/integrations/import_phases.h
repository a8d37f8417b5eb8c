// The store phases that the issue-tracker commands share, on the command path's
// cached connections. Safe from any thread (the phases serialise the store work).
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "commands/app_state.h"
#include "store/store_error.h"

namespace corvanite {

// Whether the project is linked to a cloud project (its new tasks then get
// provisional numbers); "project not found: {}" for an unregistered project.
StoreResult<bool> is_cloud_linked(AppState& state, const std::string& project_id);

// An integration's result with its failure text made the plain-message store error.
template <typename T>
StoreResult<T> as_store_result(std::expected<T, std::string> result, const std::string& prefix = {}) {
  if (!result) return std::unexpected(StoreError::other(prefix + result.error()));
  return std::move(result).value();
}

}  // namespace corvanite
