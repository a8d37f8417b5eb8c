// The back end as the hosts see it: create_app() builds the shared state, the command
// table and the dispatcher; the host then calls setup once its window or listener
// exists, dispatch for every call from the page, and on_exit when asked to exit, all
// on its main thread. The app holds the data folder's lock for its whole life: no app
// exists without it, so the start-up's recovery and sweeps run in its holder alone.
// Start-up failures that end the program go through exit_after_fatal_startup_failure.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/worker_pool.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "mcp/mcp_server_interface.h"
#include "platform/host.h"
#include "store/data_dir_lock.h"
#include "util/event_emitter.h"

namespace corvanite {

std::unique_ptr<HostedApp> create_app(DataDirLock lock);

// Writes `message` as one line to standard error and ends the process with status 101.
[[noreturn]] void exit_after_fatal_startup_failure(std::string_view message);

// What the setup hook starts besides the sync engines; tests replace it.
struct StartupServices {
  std::function<Result<void>(std::shared_ptr<McpServerState>, AppHandle)> start_mcp = start_mcp_server;
};

class HostEventEmitter;

class CorvaniteApp final : public HostedApp {
 public:
  CorvaniteApp(DataDirLock lock, CommandTable table, StartupServices services = {});
  // Waits for the asynchronous commands still running; they are not answered. The
  // sessions they went on to start are then stopped, so no agent outlives the app.
  ~CorvaniteApp() override;

  // The setup hook: makes the data folder private (a failure is a warning line),
  // starts the MCP server (a failure is a warning line, not fatal), hands the
  // application handle to the sync manager and starts the sync engines.
  void setup(Host& host) override;
  // Answers unknown names with "Command {name} not found".
  void dispatch(std::string name, nlohmann::json args, CommandReply reply) override;
  // The exit handler: stops every agent session (killing and reaping its process),
  // then every sync engine. Writes nothing to the stores. Afterwards no event is sent
  // and no asynchronous command is answered any more.
  void on_exit() override;

  const std::shared_ptr<AppState>& state() const { return state_; }

 private:
  const DataDirLock data_dir_lock_;  // released last, once everything of the app has ended
  const CommandTable table_;
  const StartupServices services_;
  const std::shared_ptr<AppState> state_;
  const std::shared_ptr<HostEventEmitter> emitter_;
  const AppHandle app_;
  WorkerPool workers_;  // destroyed before what its tasks use
  Dispatcher dispatcher_;
};

}  // namespace corvanite
