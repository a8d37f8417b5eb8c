// Where npx keeps the packages it fetches, found as npm finds its cache folder, so
// that a sandbox can grant that folder. Reads the environment and the user's npm
// settings file; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/process.h"

namespace corvanite {

// The folder where npx keeps the packages it fetches, as npm decides it for the
// launch's environment (`launch_environment` over the program's own): the
// variable npm_config_cache (in any letter case), else `cache` in the user's npm
// settings (npm_config_userconfig, else ~/.npmrc; "~/" is the home folder), else
// ~/.npm; none when nothing names it and the home folder is unknown.
std::optional<std::filesystem::path> npx_package_cache(const EnvironmentPairs& launch_environment,
                                                       const std::optional<std::filesystem::path>& home);

}  // namespace corvanite
