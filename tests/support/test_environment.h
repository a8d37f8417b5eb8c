// A private temporary folder for one test, with HOME, XDG_CONFIG_HOME,
// CORVANITE_DATA_DIR and TMPDIR pointed into it; the previous values come back and
// the folder is removed when it goes away. Not for tests that run threads which
// read the environment while it changes.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace corvanite::testing {

class TestEnvironment {
 public:
  TestEnvironment();
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config_home() const { return root_ / "config"; }
  std::filesystem::path data_dir() const { return root_ / "data"; }

  // Sets (or, with none, unsets) a variable until the environment goes away.
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;  // the values before the test
};

// Writes `content` to `path`, creating its folders.
void write_text_file(const std::filesystem::path& path, const std::string& content);
// The whole content of a file (empty when it cannot be read).
std::string read_text_file(const std::filesystem::path& path);

}  // namespace corvanite::testing
