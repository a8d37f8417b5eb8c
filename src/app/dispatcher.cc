#include "app/dispatcher.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "store/project_store.h"
#include "store/store_phases.h"

namespace corvanite {

namespace {

CommandOutcome call_handler(const CommandEntry& entry, const std::shared_ptr<AppState>& state,
                            const AppHandle& app, const nlohmann::json& args) {
  try {
    auto values = extract_arguments(*entry.spec, args);
    if (!values) return std::unexpected(std::move(values).error());
    CommandCall call{*entry.spec, state, app, *values};
    return entry.handler(call);
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  } catch (...) {
    return std::unexpected("command " + std::string(entry.spec->name) + " failed");
  }
}

// Runs one call to its end and answers it: arguments, handler, reply. Used for both
// kinds of command.
void run_command(const CommandEntry& entry, const std::shared_ptr<AppState>& state, const AppHandle& app,
                 const nlohmann::json& args, CommandReply& reply) {
  CommandOutcome outcome = call_handler(entry, state, app, args);
  // The reply belongs to the host; whatever it does, the call is not answered again.
  try {
    if (outcome) {
      reply(true, std::move(outcome).value());
    } else {
      reply(false, dump_json(nlohmann::json(std::move(outcome).error())));
    }
  } catch (...) {
  }
}

bool declares(const CommandSignature& spec, std::string_view key) {
  return std::ranges::any_of(spec.args(), [&](const ArgSignature& arg) { return arg.key == key; });
}

// The id a call gives under `key`, when it gives one as text.
std::optional<std::string> id_argument(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  const auto value = args.find(key);
  if (value == args.end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The project a call names in its projectId argument, when the command takes one.
std::optional<std::string> project_of(const CommandSignature& spec, const nlohmann::json& args) {
  if (!declares(spec, "projectId")) return std::nullopt;
  return id_argument(args, "projectId");
}

// The queue of a call: its task's, else its project's, else the one queue shared by the
// commands of neither. A call without a usable id still gets a queue; its handler then
// answers it with the argument error.
std::string queue_key(const CommandSignature& spec, const nlohmann::json& args) {
  for (const std::string_view scope : {std::string_view("taskId"), std::string_view("projectId")}) {
    if (!declares(spec, scope)) continue;
    std::string key(scope);
    if (const auto id = id_argument(args, scope)) key += ":" + *id;
    return key;
  }
  return {};
}

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, std::shared_ptr<AppState> state, AppHandle app,
                       WorkerPool& workers, MainThreadPoster post_to_main)
    : table_(table),
      state_(std::move(state)),
      app_(std::move(app)),
      workers_(workers),
      queues_(workers),
      post_to_main_(std::move(post_to_main)) {}

bool Dispatcher::dispatch_command(std::string_view name, nlohmann::json args, CommandReply& reply) {
  const CommandEntry* entry = table_.find(name);
  if (entry == nullptr) return false;
  switch (entry->spec->runs_on) {
    case RunsOn::MainThread:
      if (!held_for_store_open(*entry, args, reply)) run_command(*entry, state_, app_, args, reply);
      break;
    case RunsOn::Workers:
      workers_.post(later_call(*entry, std::move(args), reply));
      break;
    case RunsOn::TaskQueue: {
      std::string key = queue_key(*entry->spec, args);
      // A queued call that has not begun when the host exits is dropped unanswered: it
      // could start an agent or change a worktree after the exit handler stopped them all.
      auto call = later_call(*entry, std::move(args), reply);
      queues_.post(std::move(key), [answering = answering_, call = std::move(call)]() mutable {
        if (answering->get()) call();
      });
      break;
    }
  }
  return true;
}

std::move_only_function<void()> Dispatcher::later_call(const CommandEntry& entry, nlohmann::json args,
                                                       CommandReply& reply) {
  CommandReply answer_while_open = [answering = answering_, reply = std::move(reply)](bool ok, std::string value) {
    answering->use([&](bool) { reply(ok, std::move(value)); });
  };
  return [entry = &entry, state = state_, app = app_, args = std::move(args),
          reply = std::move(answer_while_open)]() mutable { run_command(*entry, state, app, args, reply); };
}

bool Dispatcher::held_for_store_open(const CommandEntry& entry, nlohmann::json& args, CommandReply& reply) {
  if (!post_to_main_) return false;
  const std::optional<std::string> project = project_of(*entry.spec, args);
  if (!project) return false;
  const auto make_call = [&] { return later_call(entry, std::move(args), reply); };
  if (store_opens_->hold_if_opening(*project, make_call)) return true;
  const bool kept = state_->db.with([&](const StoreCache& cache) { return cache.stores.contains(*project); });
  if (kept || !project_store_needs_migration(*project)) return false;
  store_opens_->begin_opening(*project, make_call());
  workers_.post([state = state_, gate = store_opens_, post = post_to_main_, project = *project] {
    // Kept once opened, so the held calls find it; a failed open is reported by each of
    // them, as their own open fails again.
    static_cast<void>(with_project_store(state->db, project, [](ProjectStore&) -> Result<void> { return {}; }));
    // Without a host (the app is exiting) the held calls stay unanswered, as queued ones do.
    post([gate, project] { gate->release(project); });
  });
  return true;
}

void Dispatcher::post_in_task_queue(std::string key, std::move_only_function<void()> work) {
  queues_.post(std::move(key), std::move(work));
}

void Dispatcher::stop_answering() { answering_->set(false); }

}  // namespace corvanite
