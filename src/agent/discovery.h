// Finding what agent runs need outside the application: the `claude`, `npx` and
// `gh` programs and the environment of the user's login shell. The five cached values are each computed once per
// process on first use; every function here is safe from any thread (a caller
// that asks while another computes a value waits for that result).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace corvanite {

inline constexpr std::chrono::seconds kLoginShellTimeLimit{15};
inline constexpr std::chrono::seconds kVersionCheckTimeLimit{10};

// The first regular, executable file named `name` in a folder of PATH (split at
// ":", empty entries skipped), else in ~/.local/bin, ~/.npm-global/bin and
// /usr/local/bin (where a system-wide npm install puts it, when PATH lacks it);
// none when there is none. CORVANITE_SYSTEM_BIN_DIR names another last folder, or
// none when empty, so that a test can keep the machine's programs out of reach.
std::optional<std::filesystem::path> resolve_cli_path(std::string_view name);

// The environment of `$SHELL -lic "env -0"` (SHELL unset, empty or not UTF-8:
// /bin/sh), in the shell's order with duplicates; empty when the shell cannot
// start, fails or outlives the time limit.
EnvironmentPairs login_shell_env(std::chrono::milliseconds time_limit = kLoginShellTimeLimit);

// The cached values. container_path is always none: no container tool is used here.
std::optional<std::filesystem::path> claude_path();
std::optional<std::filesystem::path> npx_path();
std::optional<std::filesystem::path> gh_path();
std::optional<std::filesystem::path> container_path();
EnvironmentPairs login_env();

// Empties the caches, so that tests can change PATH, HOME or SHELL between cases.
void reset_discovery_caches();

// Whether the agent is installed, where, and which version it reports.
struct EnvironmentCheck {
  bool claude_found = false;
  std::optional<std::string> claude_path{};     // valid UTF-8
  std::optional<std::string> claude_version{};  // none when `--version` failed
};

// Which sandbox wrappers can run, and the default container image.
struct SandboxAvailability {
  bool sandbox_runtime = false;
  bool container = false;
  std::string default_image{};
};

// Runs `claude --version` on every call (within kVersionCheckTimeLimit).
EnvironmentCheck check_environment();
SandboxAvailability get_sandbox_availability();

// The reference of the default agent container image.
std::string default_agent_image();

// JSON forms, keys in declared order when written to nlohmann::ordered_json.
template <typename Json>
void to_json(Json& json, const EnvironmentCheck& check) {
  const auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
  };
  json = Json::object();
  json["claudeFound"] = check.claude_found;
  json["claudePath"] = text_or_null(check.claude_path);
  json["claudeVersion"] = text_or_null(check.claude_version);
}

template <typename Json>
void to_json(Json& json, const SandboxAvailability& availability) {
  json = Json::object();
  json["sandboxRuntime"] = availability.sandbox_runtime;
  json["container"] = availability.container;
  json["defaultImage"] = availability.default_image;
}

}  // namespace corvanite
