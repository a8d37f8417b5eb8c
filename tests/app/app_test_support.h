// Helpers of the command-surface tests: calling a command and waiting for its one
// answer, a table whose every handler records what it received, and a host fake.
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/session_map.h"
#include "commands/command_args.h"
#include "commands/command_table.h"
#include "model/code_ref.h"
#include "model/enums.h"
#include "model/json_text.h"
#include "platform/host.h"
#include "support/recording_host.h"

namespace corvanite::testing_support {

struct Answer {
  bool ok = false;
  nlohmann::json value;
};

// Dispatches one call and waits (at most ten seconds) for its answer.
inline Answer call(HostedApp& app, std::string name, nlohmann::json args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  app.dispatch(std::move(name), std::move(args),
               [promise](bool ok, std::string text) { promise->set_value({ok, nlohmann::json::parse(text)}); });
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within ten seconds";
    return {false, "no answer"};
  }
  return answer.get();
}

// The extracted arguments as JSON, so that tests can compare them in one line: none is
// null, enumeration values show as their wire names, a code reference as its JSON.
inline nlohmann::json args_as_json(const ArgValues& values) {
  nlohmann::json out = nlohmann::json::array();
  for (const ArgValue& value : values) {
    out.push_back(std::visit(
        [](const auto& v) -> nlohmann::json {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, CodeRef>) {
            return nlohmann::json::parse(code_ref_to_json(v));
          } else if constexpr (std::is_same_v<T, Priority> || std::is_same_v<T, TaskState>) {
            return wire_name(v);
          } else if constexpr (requires { v.has_value(); *v; }) {
            return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
          } else {
            return nlohmann::json(v);
          }
        },
        value));
  }
  return out;
}

// Every handler records the command's name and arguments and answers "handled".
class RecordingTable {
 public:
  struct Call {
    std::string command;
    nlohmann::json args;
  };

  RecordingTable() {
    for (const CommandEntry& entry : table_.entries()) {
      table_.set_handler(entry.spec->name, [this](CommandCall& call) -> CommandOutcome {
        std::lock_guard<std::mutex> hold(mutex_);
        calls_.push_back({std::string(call.spec.name), args_as_json(call.args)});
        return dump_json(nlohmann::json("handled"));
      });
    }
  }

  CommandTable& table() { return table_; }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> hold(mutex_);
    return calls_;
  }

 private:
  CommandTable table_;
  std::mutex mutex_;
  std::vector<Call> calls_;  // guarded by mutex_
};

// A host whose main thread is the caller's: work posted to it runs at once, events are
// recorded.
using RecordingHost = corvanite::testing::RecordingHost;

// A session whose kill only counts, shared by every session of one test.
class CountingSession : public AgentSession {
 public:
  CountingSession(std::string id, std::shared_ptr<std::atomic<int>> kills)
      : id_(std::move(id)), kills_(std::move(kills)) {}
  const std::string& session_id() const override { return id_; }
  void kill_and_reap() override { ++*kills_; }

 private:
  std::string id_;
  std::shared_ptr<std::atomic<int>> kills_;
};

}  // namespace corvanite::testing_support
