// The fixture of the command tests: an isolated user with its own data directory, the
// back end behind its dispatcher, and a folder for the test's git repositories.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/command_driver.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"

namespace corvanite::testing {

class CommandsTest : public ::testing::Test {
 protected:
  // A repository made under the test's repository folder; returns its canonical path.
  std::string repository(const std::string& name) {
    return std::filesystem::canonical(make_repository(repos_ / name)).string();
  }

  // A project created through the command; returns its JSON.
  nlohmann::json create_project(const std::string& name, const std::string& key,
                                const std::vector<std::string>& repo_paths = {}) {
    return driver_.ok("create_project", {{"name", name}, {"key", key}, {"repoPaths", repo_paths}});
  }

  TestEnvironment env_;
  CommandDriver driver_;
  const std::filesystem::path repos_ = env_.root() / "repos";
};

}  // namespace corvanite::testing
