#include "sync/sync_manager.h"

namespace corvanite {

void to_json(nlohmann::json& out, const SyncStatus& status) {
  switch (status.kind) {
    case SyncStatus::Kind::Synced:
      out = {{"status", "synced"}, {"lastSyncedAt", status.last_synced_at}};
      return;
    case SyncStatus::Kind::Syncing:
      out = {{"status", "syncing"}};
      return;
    case SyncStatus::Kind::Offline:
      out = {{"status", "offline"}};
      return;
    case SyncStatus::Kind::Error:
      out = {{"status", "error"}, {"message", status.message}};
      return;
    case SyncStatus::Kind::Disabled:
      out = {{"status", "disabled"}};
      return;
  }
}

void SyncEngineSignals::wake() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    wake_pending_ = true;
  }
  changed_.notify_all();
}

void SyncEngineSignals::stop() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
}

bool SyncEngineSignals::stop_requested() {
  std::lock_guard<std::mutex> hold(mutex_);
  return stop_;
}

bool SyncEngineSignals::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait_for(hold, timeout, [&] { return wake_pending_ || stop_; });
  wake_pending_ = false;
  return stop_;
}

void set_app_handle(SyncManager& manager, AppHandle app) {
  *manager.app_handle->lock() = std::move(app);
}

void start_all_engines(SyncManager& /*manager*/) {
  // No sync engine is part of this build yet, so there is nothing to start: every
  // project reports "disabled". The engines' start-up scan of the registry goes here.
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

SyncStatus get_sync_status(SyncManager& manager, std::string_view project_id) {
  auto engines = manager.engines->lock();
  const auto found = engines->find(std::string(project_id));
  if (found == engines->end()) return SyncStatus::disabled();
  return found->second.engine->with([](const SyncEngine& engine) { return engine.status; });
}

}  // namespace corvanite
