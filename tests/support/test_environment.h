// An isolated user for one test: HOME, XDG_CONFIG_HOME, CORVANITE_DATA_DIR, TMPDIR
// and SHELL point into one temporary folder, a folder for fake programs comes first
// on PATH (git and the system's tools stay reachable), and git has an identity and
// reads none of the machine's configuration. Program discovery searches nothing of
// the machine's beyond PATH (no CORVANITE_SYSTEM_BIN_DIR), and a test that needs a
// program missing hides the machine's own from PATH. Everything is put back on
// destruction.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace corvanite::testing {

class TestEnvironment {
 public:
  TestEnvironment();

  const std::filesystem::path& root() const { return folder_.path(); }
  std::filesystem::path home() const { return root() / "home"; }
  std::filesystem::path config_home() const { return root() / "config"; }
  std::filesystem::path data_dir() const { return root() / "data"; }
  // First on PATH.
  std::filesystem::path bin_dir() const { return root() / "bin"; }
  ScopedEnv& env() { return env_; }
  // Keeps the machine's program `name` (gh, claude) out of reach, whether or not the
  // machine has it: each folder of PATH after bin_dir() that holds one is replaced
  // by a folder of links to everything else in it. What bin_dir() holds stays.
  void hide_machine_program(const std::string& name);
  // Sets (or, with none, removes) a variable until the environment goes away.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) env_.set(name, *value); else env_.unset(name);
  }

 private:
  TempFolder folder_;
  ScopedEnv env_;
  std::string machine_path_;          // PATH as the test found it
  std::set<std::string> hidden_;      // programs of the machine's that PATH must not reach
};

// Copies the fake program `fake` (a script in tests/support/fake_programs) into
// `folder` as an executable named `as_name` (default: `fake`); returns its path.
std::filesystem::path install_fake_program(const std::filesystem::path& folder,
                                           std::string_view fake,
                                           std::string_view as_name = {});

}  // namespace corvanite::testing
