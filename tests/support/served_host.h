// `corvanite --serve` on the test environment's data folder, driven through
// /api/invoke as the page drives it, and the shell that stands in for a task's agent
// inside the sandbox (the fake claude with FAKE_CLAUDE_SHELL), typed into through
// the task's session.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/spawned_process.h"
#include "support/test_environment.h"

namespace corvanite::testing {

// A loaded machine starts the runtime and the host slowly.
inline constexpr std::chrono::seconds kServedWait{120};

class ServedHost {
 public:
  // Started with `env` on top of the test's, its output in `output`.
  ServedHost(const std::filesystem::path& output, std::map<std::string, std::optional<std::string>> env);

  // The reply {ok, value|error}; none when the host answered nothing within `wait`
  // (it died, or it is held up).
  std::optional<nlohmann::json> call(const std::string& command, const nlohmann::json& args,
                                     std::chrono::seconds wait = kServedWait) const;
  // The value of a call expected to succeed.
  nlohmann::json ok(const std::string& command, const nlohmann::json& args) const;

  bool ends_within(std::chrono::seconds time) { return process_->wait(time).has_value(); }
  void stop();
  // Killed with SIGKILL, as a crash would end it, and waited for.
  void kill();
  std::string err() const { return process_->err(); }
  pid_t pid() const { return process_->pid(); }

  // Starts the task of `ids` with the shell in its agent's place, ready for lines.
  void start_shell_agent(const nlohmann::json& ids) const;
  std::string session_output(const std::string& task_id) const;
  // Types `command` into the task's shell, run where its agent runs; expects it to
  // end with status 0.
  void shell_agent_runs(const std::string& task_id, const std::string& command) const;

 private:
  std::unique_ptr<SpawnedProcess> process_;
  int port_ = 0;
};

// Before a host starts on `env`: the fake claude as a shell in each agent's place
// (start_shell_agent), and the sandbox runtime where npx finds it.
void place_shell_agents_in_sandbox(TestEnvironment& env);
// A project "App" (key APP) of the host on `repository`, its sessions sandboxed; its id.
std::string create_sandboxed_project(const ServedHost& host, const std::filesystem::path& repository);

}  // namespace corvanite::testing
