#include "app/app.h"

#include <cstdio>
#include <cstdlib>

#include "agent/agent_runtime.h"
#include "agent/session_map.h"
#include "commands/interrupted_operations.h"
#include "store/private_data_dir.h"
#include "sync/sync_manager.h"
#include "util/revocable.h"

namespace corvanite {

// Hands events, and work for the main thread, to the host. Until setup there is no
// host, and after the exit handler there is none any more (the host may be gone while
// a stopped engine or a running command still reports), so events sent then are
// dropped and work posted then is not run.
class HostEventEmitter final : public EventEmitter {
 public:
  // Detaching (nullptr) returns once no event is being handed to the old host.
  void attach(Host* host) { host_.set(host); }

  // False when there is no host to run the work.
  bool post_to_main(std::function<void()> fn) {
    bool posted = false;
    host_.use([&](Host* host) {
      host->post_to_main(std::move(fn));
      posted = true;
    });
    return posted;
  }

  void emit(std::string_view event, nlohmann::json payload) override {
    host_.use([&](Host* host) { host->emit(event, std::move(payload)); });
  }

 private:
  Revocable<Host*> host_{nullptr};
};

std::unique_ptr<HostedApp> create_app(DataDirLock lock) {
  return std::make_unique<CorvaniteApp>(std::move(lock), make_command_table());
}

void exit_after_fatal_startup_failure(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // No static destructors or exit handlers: start-up may have left threads (the web
  // view's, the workers) running that would race them.
  std::_Exit(101);
}

CorvaniteApp::CorvaniteApp(DataDirLock lock, CommandTable table, StartupServices services)
    : data_dir_lock_(std::move(lock)),
      table_(std::move(table)),
      services_(std::move(services)),
      state_(make_app_state()),
      emitter_(std::make_shared<HostEventEmitter>()),
      app_(emitter_),
      dispatcher_(table_, state_, app_, workers_,
                  [emitter = emitter_](std::function<void()> fn) { return emitter->post_to_main(std::move(fn)); }) {}

CorvaniteApp::~CorvaniteApp() {
  // Hosts that never ran the exit handler are gone by now all the same.
  dispatcher_.stop_answering();
  emitter_->attach(nullptr);
  // A command that was running when the exit handler stopped the sessions (a start
  // waiting on git, say) may have started one since.
  workers_.finish();
  stop_all_sessions(state_->sessions);
  remove_sandbox_leftovers();
}

void CorvaniteApp::setup(Host& host) {
  emitter_->attach(&host);
  if (auto tightened = make_data_dir_private(); !tightened) {
    const std::string line = "warning: the data folder could not be made private: " + tightened.error().message() + "\n";
    std::fputs(line.c_str(), stderr);
  }
  // What sandboxed sessions that this program could not end left behind (it was
  // killed, or crashed): their runtime folders and the runtime's mount points.
  remove_sandbox_leftovers();
  if (auto started = services_.start_mcp(state_->mcp, app_); !started) {
    const std::string line = "warning: MCP server failed to start: " + started.error().message() + "\n";
    std::fputs(line.c_str(), stderr);
  }
  set_app_handle(state_->sync, app_);
  start_all_engines(state_->sync);
  // What a kill of the program cut short is put right off the main thread; a task's
  // reads and steps wait for its own in its queue.
  workers_.post([this] {
    recover_interrupted_operations(*state_, [this](std::string key, std::move_only_function<void()> work) {
      dispatcher_.post_in_task_queue(std::move(key), std::move(work));
    });
  });
}

void CorvaniteApp::dispatch(std::string name, nlohmann::json args, CommandReply reply) {
  if (!dispatcher_.dispatch_command(name, std::move(args), reply)) {
    reply(false, dump_json(nlohmann::json(command_not_found_message(name))));
  }
}

void CorvaniteApp::on_exit() {
  stop_all_sessions(state_->sessions);  // the list of stopped sessions is not needed
  // A killed runtime removes none of its mount points, nor its folder.
  remove_sandbox_leftovers();
  stop_all_engines(state_->sync);
  dispatcher_.stop_answering();
  emitter_->attach(nullptr);
}

}  // namespace corvanite
