/*
 * Locates command-line programs and captures the login shell's environment, keeping the results in
 * process-wide caches. The accessors pass resolve_cli_path or login_shell_env to a OnceCache,
 * which runs it only while it holds no value. The environment check and the sandbox answer build
 * on these accessors, so they see a newly installed program only after a reset or a restart.
 */
#include "agent/discovery.h"

#include "store/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include "util/home_dir.h"
#include "util/text.h"
#include "util/utf8.h"

// The registry host in front of "/corvanite/agent:latest"; a setting of the build.
#ifndef CORVANITE_AGENT_IMAGE_REGISTRY
#define CORVANITE_AGENT_IMAGE_REGISTRY "ghcr.io"
#endif

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// A value computed on first use and kept. The first caller computes it while
// holding the lock, so callers that come meanwhile wait and read the same result.
template <typename T>
class OnceCache {
 public:
  // A result of none is kept like a found one: value_ then holds an empty optional, and the search
  // isn't repeated. The compute function must not ask the same cache again, as the mutex is
  // already held and isn't recursive. The caller gets a copy, which a later reset leaves
  // untouched.
  template <typename Compute>
  T get(Compute compute) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = compute();
    return *value_;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    value_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;  // guarded by mutex_
};

using OptionalPath = std::optional<fs::path>;

OnceCache<OptionalPath> claude_cache;
OnceCache<OptionalPath> npx_cache;
OnceCache<OptionalPath> gh_cache;
OnceCache<EnvironmentPairs> login_env_cache;

// stat follows symbolic links, so a link to a program counts. The regular-file test is needed
// because folders usually have their execute bit set as well and would pass access.
bool is_executable_file(const fs::path& candidate) {
  struct stat info {};
  return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<fs::path> resolve_cli_path(std::string_view name) {
  // Checked before any join with a folder, because joining an absolute path would replace the
  // folder instead of extending it.
  if (!is_plain_path_component(name)) return std::nullopt;
  std::vector<fs::path> folders;
  if (const char* path = std::getenv("PATH")) {
    // Empty entries would mean the current folder, which is never searched.
    for (const std::string_view folder : split_non_empty(path, ':')) folders.emplace_back(folder);
  }
  if (const auto home = home_dir()) {
    folders.push_back(*home / ".local" / "bin");
    folders.push_back(*home / ".npm-global" / "bin");
  }
  if (const char* system = std::getenv("CORVANITE_SYSTEM_BIN_DIR")) {
    if (*system != '\0') folders.emplace_back(system);
  } else {
    folders.emplace_back("/usr/local/bin");
  }

  for (const auto& folder : folders) {
    fs::path candidate = folder / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

EnvironmentPairs login_shell_env(std::chrono::milliseconds time_limit) {
  const char* shell = std::getenv("SHELL");
  ProcessSpec spec;
  spec.program = shell != nullptr && *shell != '\0' && is_valid_utf8(shell) ? shell : "/bin/sh";
  // "-l" and "-i" make the shell read its login and interactive startup files, where users extend
  // PATH. "env -0" ends entries with a NUL, so a value that contains line breaks stays in one
  // piece.
  spec.arguments = {"-lic", "env -0"};
  spec.time_limit = time_limit;
  auto outcome = run_process(spec);
  if (!outcome || !outcome->succeeded()) return {};

  EnvironmentPairs pairs;
  for (const std::string_view piece : split_non_empty(outcome->output, '\0')) {
    const std::string entry = sanitize_utf8(piece);
    // Split at the first "=", since values may contain more: "A=b=c" becomes "A" and "b=c". A
    // piece without "=" is dropped.
    if (const size_t equals = entry.find('='); equals != std::string::npos) {
      pairs.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
  }
  return pairs;
}

std::optional<fs::path> claude_path() {
  return claude_cache.get([] { return resolve_cli_path("claude"); });
}

std::optional<fs::path> npx_path() {
  return npx_cache.get([] { return resolve_cli_path("npx"); });
}

std::optional<fs::path> gh_path() {
  return gh_cache.get([] { return resolve_cli_path("gh"); });
}

std::optional<fs::path> container_path() { return std::nullopt; }

EnvironmentPairs login_env() {
  return login_env_cache.get([] { return login_shell_env(); });
}

void reset_discovery_caches() {
  // Each cache is locked and emptied by itself, so a concurrent caller may see some caches already
  // empty and others still filled.
  claude_cache.reset();
  npx_cache.reset();
  gh_cache.reset();
  login_env_cache.reset();
}

EnvironmentCheck check_environment() {
  const auto path = claude_path();
  if (!path) return {};
  EnvironmentCheck check;
  check.claude_found = true;
  check.claude_path = sanitize_utf8(path->string());
  ProcessSpec spec;
  spec.program = path->string();
  spec.arguments = {"--version"};
  spec.time_limit = kVersionCheckTimeLimit;
  // A failed or timed-out version call leaves the version unset while claude_found stays true: the
  // program exists but didn't answer.
  if (auto outcome = run_process(spec); outcome && outcome->succeeded()) {
    check.claude_version = std::string(trim_white_space(sanitize_utf8(outcome->output)));
  }
  return check;
}

std::string default_agent_image() {
  return std::string(CORVANITE_AGENT_IMAGE_REGISTRY) + "/corvanite/agent:latest";
}

SandboxAvailability get_sandbox_availability() {
  // True here means that npx was found; nothing is started to find out whether the sandbox runtime
  // works.
  return {.sandbox_runtime = npx_path().has_value(),
          .container = container_path().has_value(),
          .default_image = default_agent_image()};
}

}  // namespace corvanite
