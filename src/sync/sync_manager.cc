#include "sync/sync_manager.h"

#include <optional>
#include <thread>
#include <utility>

#include "store/registry.h"

namespace corvanite {
namespace {

using EngineMap = std::unordered_map<std::string, SyncEngineHandle>;

// The project's handle, copied out of the map so that it is used after the map's lock
// is released; none when no engine runs for the project.
std::optional<SyncEngineHandle> find_engine(SyncManager& manager, std::string_view project_id) {
  return manager.engines->with([&](const EngineMap& engines) -> std::optional<SyncEngineHandle> {
    const auto found = engines.find(std::string(project_id));
    if (found == engines.end()) return std::nullopt;
    return found->second;
  });
}

// Stopping an engine: the signal ends its wait (or its next one); the thread lets go
// of its own references when it ends. An empty handle stands for no engine.
void stop_engine(const SyncEngineHandle& handle) {
  if (handle.signals) handle.signals->stop();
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
  AppHandle app = manager.app_handle->with([](const AppHandle& handle) { return handle; });
  SyncEngineHandle started =
      new_sync_engine(project_id, cloud_project_id, server_url, token, std::move(app), manager.timing);
  // Swapped in one step, so that of two starts of one project the engine that loses
  // its place is the one stopped.
  const SyncEngineHandle replaced = manager.engines->with(
      [&](EngineMap& engines) { return std::exchange(engines[std::string(project_id)], std::move(started)); });
  stop_engine(replaced);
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
  const SyncEngineHandle stopped = manager.engines->with([&](EngineMap& engines) {
    auto node = engines.extract(std::string(project_id));
    return node.empty() ? SyncEngineHandle{} : std::move(node.mapped());
  });
  stop_engine(stopped);
}

void stop_all_engines(SyncManager& manager) {
  const EngineMap stopped = manager.engines->with([](EngineMap& engines) { return std::exchange(engines, {}); });
  for (const auto& [project_id, handle] : stopped) stop_engine(handle);
}

void notify_local_change(SyncManager& manager, std::string_view project_id) {
  if (const auto handle = find_engine(manager, project_id)) handle->signals->wake();
}

void force_sync(SyncManager& manager, std::string_view project_id) {
  notify_local_change(manager, project_id);
}

SyncStatus engine_status(const SyncEngineHandle& handle) {
  return handle.engine->with([](const SyncEngine& engine) { return engine.status; });
}

SyncStatus get_sync_status(SyncManager& manager, std::string_view project_id) {
  const auto handle = find_engine(manager, project_id);
  return handle ? engine_status(*handle) : SyncStatus::disabled();
}

}  // namespace corvanite
