#include "app/dispatcher.h"

#include <exception>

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

}  // namespace

Dispatcher::Dispatcher(const CommandTable& table, std::shared_ptr<AppState> state, AppHandle app,
                       WorkerPool& workers)
    : table_(table), state_(std::move(state)), app_(std::move(app)), workers_(workers) {}

bool Dispatcher::dispatch_command(std::string_view name, nlohmann::json args, CommandReply& reply) {
  const CommandEntry* entry = table_.find(name);
  if (entry == nullptr) return false;
  if (entry->spec->runs_on == RunsOn::MainThread) {
    run_command(*entry, state_, app_, args, reply);
    return true;
  }
  CommandReply answer_while_open = [answering = answering_, reply = std::move(reply)](bool ok, std::string value) {
    answering->with([&](bool open) {
      if (open) reply(ok, std::move(value));
    });
  };
  workers_.post([entry, state = state_, app = app_, args = std::move(args),
                 reply = std::move(answer_while_open)]() mutable { run_command(*entry, state, app, args, reply); });
  return true;
}

void Dispatcher::stop_answering() { *answering_->lock() = false; }

}  // namespace corvanite
