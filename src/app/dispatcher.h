// The command dispatcher: finds a call's command by name, reads its arguments, runs its
// handler (at once on the calling thread, on the worker pool for an asynchronous
// command, or on the worker pool in its task's queue for a command that runs child
// programs) and answers the call exactly once with the result or an error text. Apart
// from the task queues and the calls held behind an upgrading store it keeps no state
// between calls. dispatch_command is called on the main thread; the synchronous
// commands therefore run there, one at a time, in arrival order, except that the calls
// of a project whose store must first be upgraded wait (in their order) for a worker
// to open it, while other projects' calls go on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/serial_queues.h"
#include "app/store_open_gate.h"
#include "app/worker_pool.h"
#include "commands/app_state.h"
#include "commands/command_table.h"
#include "platform/host.h"
#include "util/event_emitter.h"
#include "util/revocable.h"

namespace corvanite {

// Queues work to run on the host's main thread; false when there is no host to run it
// (before set-up, after the exit handler).
using MainThreadPoster = std::function<bool(std::function<void()>)>;

class Dispatcher {
 public:
  // The table, the state and the pool must outlive the dispatcher and every call it
  // has handed to the pool. Without a poster every synchronous call runs at once.
  Dispatcher(const CommandTable& table, std::shared_ptr<AppState> state, AppHandle app, WorkerPool& workers,
             MainThreadPoster post_to_main = {});

  // True when `name` is a command: the call is then answered through `reply` (moved
  // from), before this returns for a synchronous command, later from a worker for the
  // others. False for any other name; `reply` is left untouched.
  bool dispatch_command(std::string_view name, nlohmann::json args, CommandReply& reply);

  // Runs `work` in the task queue of `key`, after the calls queued there before and
  // before those that come after. Safe from any thread.
  void post_in_task_queue(std::string key, std::move_only_function<void()> work);

  // From now on asynchronous commands that end are no longer answered, and calls still
  // waiting in a task queue are not run: the host may be gone by then. Returns once no
  // answer is being delivered. Safe from any thread.
  void stop_answering();

 private:
  // The call as a task for a worker: runs it and answers it while answers are taken.
  std::move_only_function<void()> later_call(const CommandEntry& entry, nlohmann::json args, CommandReply& reply);
  // True when the synchronous call was held behind its project's store open (one
  // begun now when the store is not open and must be upgraded first).
  bool held_for_store_open(const CommandEntry& entry, nlohmann::json& args, CommandReply& reply);

  const CommandTable& table_;
  std::shared_ptr<AppState> state_;
  AppHandle app_;
  WorkerPool& workers_;
  SerialQueues queues_;  // the task queues, keyed by task (or project) id
  MainThreadPoster post_to_main_;
  // Shared with the workers opening a store, which may outlive this object.
  std::shared_ptr<StoreOpenGate> store_opens_ = std::make_shared<StoreOpenGate>();
  // Whether asynchronous answers still go to the host; an answer is delivered as a
  // use of it, so that stop_answering waits for the answers under way.
  std::shared_ptr<Revocable<bool>> answering_ = std::make_shared<Revocable<bool>>(true);
};

}  // namespace corvanite
