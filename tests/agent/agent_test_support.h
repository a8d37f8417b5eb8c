// What the agent tests share: an event emitter that the reader threads may call
// while the test waits, and an isolated user with the fake `claude` on PATH that
// records each launch's words, environment, folder and terminal size.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/discovery.h"
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "support/test_environment.h"
#include "util/event_emitter.h"

namespace corvanite::testing {

class WaitableEmitter : public EventEmitter {
 public:
  struct Sent {
    std::string name;
    nlohmann::json payload;
  };

  void emit(std::string_view name, nlohmann::json payload) override {
    std::lock_guard hold(mutex_);
    sent_.push_back({std::string(name), std::move(payload)});
  }

  std::vector<Sent> sent() const {
    std::lock_guard hold(mutex_);
    return sent_;
  }
  std::vector<nlohmann::json> payloads(std::string_view name) const {
    std::vector<nlohmann::json> found;
    for (const Sent& one : sent()) {
      if (one.name == name) found.push_back(one.payload);
    }
    return found;
  }
  // The "data" of every "session://output" joined, as the terminal view shows it.
  std::string output() const {
    std::string joined;
    for (const auto& payload : payloads(events::kSessionOutput)) joined += payload.at("data").get<std::string>();
    return joined;
  }
  // Waits (at most ten seconds) until `done` holds for what was sent.
  bool wait_for(const std::function<bool(const WaitableEmitter&)>& done) {
    return eventually([&] { return done(*this); }, std::chrono::seconds(10));
  }
  bool wait_for_output(const std::string& text) {
    return wait_for([&](const WaitableEmitter& e) { return e.output().find(text) != std::string::npos; });
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;  // guarded by mutex_
};

// The fake `claude` first on PATH and its record folder in FAKE_CLAUDE_RECORD.
class FakeAgentEnvironment {
 public:
  FakeAgentEnvironment() {
    install_fake_program(env_.bin_dir(), "claude");
    std::filesystem::create_directories(record_dir());
    env_.set("FAKE_CLAUDE_RECORD", record_dir().string());
    reset_discovery_caches();
  }
  ~FakeAgentEnvironment() { reset_discovery_caches(); }

  TestEnvironment& env() { return env_; }
  std::filesystem::path record_dir() const { return env_.root() / "claude-record"; }
  std::filesystem::path claude() const { return env_.bin_dir() / "claude"; }
  void remove_claude() {
    std::filesystem::remove(claude());
    env_.hide_machine_program("claude");
    reset_discovery_caches();
  }

  // Waits for the launch's record; the words it was started with, in order.
  std::vector<std::string> recorded_words() const { return split_record("argv"); }
  std::vector<std::string> recorded_environment() const { return split_record("env"); }
  std::string recorded(const std::string& name) const;  // cwd, size: without the line feed
  // What a print-mode launch read on its standard input, byte for byte.
  std::string recorded_stdin() const;

 private:
  std::vector<std::string> split_record(const std::string& name) const;
  TestEnvironment env_;
};

}  // namespace corvanite::testing
