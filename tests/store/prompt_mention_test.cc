#include "store/prompt_mention.h"

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(PromptMentionTest, ReadsBackOnlyTheMentionTheLaunchWrites) {
  const std::string file = "/home/me/.local/share/corvanite/launch/1b2c/prompt.md";
  const std::string mention = prompt_file_message(file);
  EXPECT_EQ(mentioned_prompt_file(mention), file);
  for (const std::string& other : {std::string("Plan it"), std::string("Follow the instructions in @\"\"."),
                                   "Please " + mention, mention + " Then stop.",
                                   prompt_file_message("/tmp/a\" and @\"/tmp/b")}) {
    EXPECT_EQ(mentioned_prompt_file(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace corvanite
