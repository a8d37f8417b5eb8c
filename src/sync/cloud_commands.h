// The cloud commands of the front end: accounts (register, log in, list the
// account's cloud projects), which read no store and keep nothing, and the link of a
// local project to a cloud project, which stores the link and the sealed token and
// starts or stops the project's engine. Safe from any thread; no lock is held while
// a request to the server is in flight.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "store/store_cache.h"
#include "sync/sync_manager.h"
#include "sync/sync_transport.h"
#include "sync/wire_records.h"
#include "util/guarded.h"
#include "util/error.h"

namespace corvanite {

Result<AuthCallbackResponse> register_cloud(const std::string& server_url, std::string email, std::string password,
                                            std::optional<std::string> name);
Result<AuthCallbackResponse> login_cloud(const std::string& server_url, std::string email, std::string password);
// A login through an identity established elsewhere (its subject identifier).
Result<AuthCallbackResponse> authenticate_cloud(const std::string& server_url, std::string subject,
                                                std::string email, std::optional<std::string> name);
Result<std::vector<CloudProject>> list_cloud_projects(const std::string& server_url, std::string token);

// Links the project to the named cloud project, or to a new one created from the
// project's name, key and highest task number; tells the server that number (best
// effort), stores link and token, and starts the engine. The error is the text of
// the store's or the server's failure.
Result<void> enable_cloud_sync(Guarded<StoreCache>& db, SyncManager& sync, const std::string& project_id,
                               const std::string& server_url, const std::string& token,
                               const std::optional<std::string>& cloud_project_id);

// Stops the project's engine, then removes its link and its sync cursors; the token
// stays stored.
Result<void> disable_cloud_sync(Guarded<StoreCache>& db, SyncManager& sync, const std::string& project_id);

}  // namespace corvanite
