// Points HOME, XDG_CONFIG_HOME, CORVANITE_DATA_DIR and TMPDIR at a temporary folder of
// this test run, so that nothing the application starts touches the user's files.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

class TemporaryHome : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvanite-app-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* folder : {"home", "config", "data", "tmp"}) std::filesystem::create_directory(root_ / folder);
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("CORVANITE_DATA_DIR", (root_ / "data").c_str(), 1);
    setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::filesystem::path root_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

}  // namespace
