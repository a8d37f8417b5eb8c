// Every test of the command surface runs as an isolated user (see
// support/test_environment.h), so that nothing the application starts touches the
// machine's own HOME, configuration or data directory.
#include <optional>

#include <gtest/gtest.h>

#include "support/test_environment.h"

namespace {

class IsolatedUser : public ::testing::Environment {
 public:
  void SetUp() override { user_.emplace(); }
  void TearDown() override { user_.reset(); }

 private:
  std::optional<corvanite::testing::TestEnvironment> user_;
};

const auto* const kIsolatedUser = ::testing::AddGlobalTestEnvironment(new IsolatedUser);

}  // namespace
