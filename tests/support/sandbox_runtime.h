// The pinned sandbox runtime, for the tests that run an agent inside it: placed where
// npx keeps what it fetched, and run by the fake npx.
#pragma once

#include <filesystem>
#include <string>

#include "agent/agent_runtime.h"
#include "agent/discovery.h"
#include "support/test_environment.h"

namespace corvanite::testing {

// The sandbox runtime as npx would have left it: a copy of the installed package and
// its dependencies in the npx folder of the npm cache (by default the user's ~/.npm),
// run by the fake npx, which discovery finds from now on.
inline void place_sandbox_runtime(TestEnvironment& env, const std::filesystem::path& npm_cache) {
  const std::filesystem::path installed = std::filesystem::path(CORVANITE_AGENT_PEERS_DIR) / "node_modules";
  const std::filesystem::path fetched = npm_cache / "_npx" / "corvanite" / "node_modules";
  std::filesystem::create_directories(fetched);
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(installed)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) continue;
    if (name == "@anthropic-ai") {
      std::filesystem::create_directories(fetched / name);
      std::filesystem::copy(entry.path() / "sandbox-runtime", fetched / name / "sandbox-runtime", std::filesystem::copy_options::recursive);
      continue;
    }
    std::filesystem::copy(entry.path(), fetched / name, std::filesystem::copy_options::recursive);
  }
  install_fake_program(env.bin_dir(), "npx");
  env.set("FAKE_NPX_PACKAGE", std::string(kSandboxRuntimePackage));
  env.set("FAKE_NPX_FOLDER", fetched.string());
  env.set("IS_SANDBOX", "1");  // the tests run as root, where the agent refuses to skip its prompts otherwise
  reset_discovery_caches();
}

}  // namespace corvanite::testing
