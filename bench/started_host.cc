/*
 * Starts the host as a child process with port 0, its folders set under the caller's root, then
 * polls what it prints until the address there gives the real port.
 */
#include "started_host.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <regex>

#include "support/eventually.h"

namespace corvanite::bench {

std::string corvanite_binary() {
  const char* chosen = std::getenv("CORVANITE_BIN");
  // A variable that is set but empty counts as unset.
  return chosen != nullptr && *chosen != '\0' ? chosen : CORVANITE_BINARY_DIR "/corvanite";
}

namespace {

std::map<std::string, std::optional<std::string>> host_env(const std::filesystem::path& root,
                                                           const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::optional<std::string>> env = {{"HOME", root.string()},
                                                           {"XDG_CONFIG_HOME", (root / "config").string()},
                                                           {"CORVANITE_DATA_DIR", (root / "data").string()},
                                                           {"CORVANITE_SERVE_TOKEN", kServeToken},
                                                           {"DISPLAY", std::nullopt},
                                                           {"WAYLAND_DISPLAY", std::nullopt}};
  // Applied last, so a caller's entry replaces a default of the same name, HOME and the token
  // included.
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

}  // namespace

StartedHost::StartedHost(const std::filesystem::path& root, const std::map<std::string, std::string>& env)
    : process_({{corvanite_binary(), "--serve", "--port", "0"}, host_env(root, env), root}) {
  const std::regex address(R"(http://127\.0\.0\.1:([0-9]+)/)");
  testing::eventually(
      [&] {
        std::smatch match;
        // A named copy, since the match holds iterators into the string it searched.
        const std::string out = process_.out();
        if (std::regex_search(out, match, address)) port_ = std::stoi(match[1]);
        return port_ != 0;
      },
      std::chrono::seconds(30));
}

}  // namespace corvanite::bench
