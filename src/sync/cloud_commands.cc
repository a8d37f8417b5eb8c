/*
 * Carries out the cloud commands by combining requests to the sync server, the registry and the
 * project's engine. The account functions and the project listing make one request on a transport
 * built for that call and hand back its outcome. Linking goes through fixed steps: settle the
 * cloud project's id, tell the server the highest number, store the link, start the engine. An
 * error in any of them but the telling returns before the later steps run. Unlinking begins with
 * the engine and ends with the registry.
 */
#include "sync/cloud_commands.h"

#include <utility>

#include "store/store_phases.h"
#include "store/task_numbers.h"
#include "sync/sync_manager.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

// The account operations carry no token.
SyncTransport account_transport(const std::string& server_url) { return SyncTransport(server_url, std::nullopt); }

// Two layers: an error when the store cannot be read, and an empty optional when there is no
// number to report. The number is copied out, so callers make their request without the store.
Result<std::optional<std::int64_t>> max_task_number_locked(Guarded<StoreCache>& db,
                                                                const std::string& project_id) {
  return with_project_store(db, project_id, [](ProjectStore& store) { return max_task_number(store); });
}

Result<void> save_cloud_link(Guarded<StoreCache>& db, const std::string& project_id,
                                  const std::string& cloud_project_id, const std::string& server_url,
                                  const std::string& token) {
  return with_registry(db, [&](Registry& registry) {
    return registry.save_cloud_link(project_id, cloud_project_id, server_url, token);
  });
}

// A new cloud project from the local project's name, key and highest number.
Result<std::string> create_cloud_project_for(Guarded<StoreCache>& db, const std::string& project_id,
                                             const std::string& server_url, const std::string& token) {
  // Both local reads come before the request, so a store failure returns with nothing created on
  // the server.
  Project project = CORVANITE_TRY(load_project_locked(db, project_id));
  const auto highest = CORVANITE_TRY(max_task_number_locked(db, project_id));
  // The name and key can be moved because project is this function's own copy. An empty highest is
  // passed on as it is.
  CloudProject created = CORVANITE_TRY(to_result(
      new_sync_transport(server_url, token).create_cloud_project(std::move(project.name), std::move(project.key), highest)));
  return std::move(created.id);
}

// Tells the server the highest number already used here; failures only warn.
void seed_best_effort(Guarded<StoreCache>& db, const std::string& project_id, const std::string& cloud_project_id,
                      const std::string& server_url, const std::string& token) {
  // Unlike in create_cloud_project_for, a failed read is no error here: it ends the step without a
  // warning, just as having no number does.
  const auto highest = max_task_number_locked(db, project_id);
  if (!highest || !*highest) return;
  // The first star opens the Result and the second the optional, both checked above; a highest
  // number of 41 is sent as 41.
  if (auto seeded = new_sync_transport(server_url, token).seed_project_number(cloud_project_id, **highest);
      !seeded) {
    write_warning_line("seed_project_number failed (best-effort): " + seeded.error().display());
  }
}

}  // namespace

Result<AuthCallbackResponse> register_cloud(const std::string& server_url, std::string email, std::string password,
                                           std::optional<std::string> name) {
  return to_result(
      account_transport(server_url).register_account(std::move(email), std::move(password), std::move(name)));
}

Result<AuthCallbackResponse> login_cloud(const std::string& server_url, std::string email, std::string password) {
  return to_result(account_transport(server_url).login(std::move(email), std::move(password)));
}

Result<AuthCallbackResponse> authenticate_cloud(const std::string& server_url, std::string subject,
                                                std::string email, std::optional<std::string> name) {
  return to_result(account_transport(server_url).auth_callback(std::move(subject), std::move(email), std::move(name)));
}

Result<std::vector<CloudProject>> list_cloud_projects(const std::string& server_url, std::string token) {
  return to_result(new_sync_transport(server_url, std::move(token)).get_projects());
}

Result<void> enable_cloud_sync(Guarded<StoreCache>& db, SyncManager& sync, const std::string& project_id,
                               const std::string& server_url, const std::string& token,
                               const std::optional<std::string>& cloud_project_id) {
  std::string linked_id;
  if (cloud_project_id) {
    // The caller's id is taken without asking the server about it here.
    linked_id = *cloud_project_id;
  } else {
    linked_id = CORVANITE_TRY(create_cloud_project_for(db, project_id, server_url, token));
  }
  // Runs for both kinds of link. A project created above already got the number with its creation;
  // one named by the caller gets it only here, before the engine that could ask for new numbers is
  // started.
  seed_best_effort(db, project_id, linked_id, server_url, token);
  // Stored before the engine starts, so a failed save leaves no engine running for a project
  // without a link. A cloud project created above is not removed in that case, and calling again
  // without an id creates another.
  CORVANITE_TRY(save_cloud_link(db, project_id, linked_id, server_url, token));
  start_project_sync(sync, project_id, linked_id, server_url, token);
  return {};
}

Result<void> disable_cloud_sync(Guarded<StoreCache>& db, SyncManager& sync, const std::string& project_id) {
  // The engine goes first, so that no cycle of it starts after the cursors are gone.
  stop_project_sync(sync, project_id);
  // If this fails the error is returned and the engine stays stopped; it is not started again
  // here.
  return with_registry(db, [&](Registry& registry) { return registry.clear_cloud_link(project_id); });
}

}  // namespace corvanite
