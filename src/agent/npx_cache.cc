/*
 * Works out the npm cache folder a launch would use, from the settings npm itself reads. The
 * environment wins over the user's npmrc file, which wins over `.npm` in the home folder. Paths
 * are only computed: nothing checks that the folder exists.
 */
#include "agent/npx_cache.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "util/file_io.h"
#include "util/text.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// The value of an npm setting in the environment: the last pair of the launch's
// environment named npm_config_<key> in any letter case, else such a variable of
// the program's own.
std::optional<std::string> npm_environment_setting(const EnvironmentPairs& launch_environment, std::string_view key) {
  // Only the variable's name is lowered before comparing, so `key` must be given in lower case.
  const std::string name = "npm_config_" + std::string(key);
  // Walks backwards so that a later pair overrides an earlier one; an empty value is passed over
  // and the search goes on.
  for (auto pair = launch_environment.rbegin(); pair != launch_environment.rend(); ++pair) {
    if (to_ascii_lower(pair->first) == name && !pair->second.empty()) return pair->second;
  }
  // Scans the whole list because getenv matches letter case exactly. Here the first match wins.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    const std::size_t equals = variable.find('=');
    if (equals == std::string_view::npos || equals + 1 == variable.size()) continue;
    if (to_ascii_lower(variable.substr(0, equals)) == name) return std::string(variable.substr(equals + 1));
  }
  return std::nullopt;
}

// `key = value` of an npmrc file; comments begin with "#" or ";", quotes around the
// value are dropped.
std::optional<std::string> npmrc_setting(const fs::path& file, std::string_view key) {
  const auto text = read_whole_file(file);
  // An unreadable file counts as one without the setting.
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  for (std::string_view rest = *text; !rest.empty();) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = trim_white_space(rest.substr(0, end));
    // The last line may lack a line feed: for "a=1", `end` is 3 and the cut is min(4, 3), which
    // empties `rest` and ends the loop.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || line[0] == ';' || equals == std::string_view::npos) continue;
    if (trim_white_space(line.substr(0, equals)) != key) continue;
    std::string_view value = trim_white_space(line.substr(equals + 1));
    // The length check keeps a lone quote character from being taken for both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    // No early return, so the last of several equal keys wins.
    found = std::string(value);
  }
  return found;
}

fs::path expand_home(const std::string& path, const std::optional<fs::path>& home) {
  // "~/x" drops two characters and "~" just one, as substr(2) on a single character would throw.
  // "~name" stays unchanged.
  if (home && (path == "~" || path.starts_with("~/"))) return *home / path.substr(std::min<std::size_t>(2, path.size()));
  return path;
}

}  // namespace

std::optional<fs::path> npx_package_cache(const EnvironmentPairs& launch_environment,
                                          const std::optional<fs::path>& home) {
  if (const auto cache = npm_environment_setting(launch_environment, "cache")) return expand_home(*cache, home);
  std::optional<fs::path> user_settings;
  // A file named this way replaces `~/.npmrc`, which is then not read even if the named one lacks
  // the setting.
  if (const auto file = npm_environment_setting(launch_environment, "userconfig")) {
    user_settings = expand_home(*file, home);
  } else if (home) {
    user_settings = *home / ".npmrc";
  }
  if (user_settings) {
    if (const auto cache = npmrc_setting(*user_settings, "cache"); cache && !cache->empty()) {
      return expand_home(*cache, home);
    }
  }
  if (home) return *home / ".npm";
  return std::nullopt;
}

}  // namespace corvanite
