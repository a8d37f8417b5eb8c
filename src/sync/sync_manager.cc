#include "sync/sync_manager.h"

#include <thread>
#include <utility>

#include "store/registry.h"

namespace corvanite {
namespace {

using EngineMap = std::unordered_map<std::string, SyncEngineHandle>;

// Stopping an engine: the signal ends its wait (or its next one); the thread lets go
// of its own references when it ends.
void stop_and_forget(EngineMap& engines, std::string_view project_id) {
  if (auto found = engines.find(std::string(project_id)); found != engines.end()) {
    found->second.signals->stop();
    engines.erase(found);
  }
}

}  // namespace

void set_app_handle(SyncManager& manager, AppHandle app) {
  *manager.app_handle->lock() = std::move(app);
}

SyncEngineHandle new_sync_engine(std::string_view project_id, std::string_view cloud_project_id,
                                 std::string_view server_url, std::string_view token, AppHandle app,
                                 SyncTiming timing) {
  SyncEngineHandle handle{
      std::make_shared<Guarded<SyncEngine>>(SyncEngine{std::string(project_id), std::string(cloud_project_id),
                                                       std::string(server_url), std::string(token),
                                                       SyncStatus::syncing()}),
      std::make_shared<SyncEngineSignals>()};
  // A thread of its own: an engine is a long-lived loop and must not hold a worker.
  std::thread(run_engine, SyncEngineStart{std::move(app), handle.engine, handle.signals, timing}).detach();
  return handle;
}

void start_project_sync(SyncManager& manager, std::string_view project_id, std::string_view cloud_project_id,
                        std::string_view server_url, std::string_view token) {
  auto engines = manager.engines->lock();
  stop_and_forget(*engines, project_id);
  AppHandle app = manager.app_handle->with([](const AppHandle& handle) { return handle; });
  (*engines)[std::string(project_id)] =
      new_sync_engine(project_id, cloud_project_id, server_url, token, std::move(app), manager.timing);
}

void start_all_engines(SyncManager& manager) {
  auto registry = open_registry();
  if (!registry) return;
  const auto projects = registry->list_all_projects();
  if (!projects) return;
  for (const Project& project : *projects) {
    const auto link = registry->read_cloud_link(project.id);
    if (!link || !*link) continue;
    const auto token = registry->read_cloud_auth_token(project.id);
    if (!token || !*token || (*token)->empty()) continue;
    start_project_sync(manager, project.id, (*link)->cloud_project_id, (*link)->server_url, **token);
  }
}

void stop_project_sync(SyncManager& manager, std::string_view project_id) {
  stop_and_forget(*manager.engines->lock(), project_id);
}

void stop_all_engines(SyncManager& manager) {
  auto engines = manager.engines->lock();
  for (auto& [project_id, handle] : *engines) handle.signals->stop();
  engines->clear();
}

void notify_local_change(SyncManager& manager, std::string_view project_id) {
  auto engines = manager.engines->lock();
  const auto found = engines->find(std::string(project_id));
  if (found != engines->end()) found->second.signals->wake();
}

void force_sync(SyncManager& manager, std::string_view project_id) {
  notify_local_change(manager, project_id);
}

SyncStatus engine_status(const SyncEngineHandle& handle) {
  return handle.engine->with([](const SyncEngine& engine) { return engine.status; });
}

SyncStatus get_sync_status(SyncManager& manager, std::string_view project_id) {
  auto engines = manager.engines->lock();
  const auto found = engines->find(std::string(project_id));
  if (found == engines->end()) return SyncStatus::disabled();
  return engine_status(found->second);
}

}  // namespace corvanite
