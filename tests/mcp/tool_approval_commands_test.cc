// The subsystem's commands as the front end reaches them through the dispatcher.
#include <gtest/gtest.h>

#include "support/command_driver.h"
#include "support/test_environment.h"

namespace corvanite::testing {
namespace {

TEST(McpCommandsTest, ApprovalAnswersAndRatingsAreWired) {
  TestEnvironment env;
  CommandDriver driver;
  EXPECT_EQ(driver.ok("resolve_tool_approval", {{"requestId", "t:1"}, {"decision", "deny"}}), false);
  EXPECT_EQ(driver.error("resolve_tool_approval", {{"requestId", "t:1"}, {"decision", "Allow"}}),
            "invalid approval decision: Allow");
  EXPECT_EQ(driver.error("describe_tool_call", {{"toolName", "Bash"}, {"toolInput", {{"command", "ls"}}}, {"cwd", "/"}}),
            "Anthropic API key not set \u2014 add it in Settings");
}

}  // namespace
}  // namespace corvanite::testing
