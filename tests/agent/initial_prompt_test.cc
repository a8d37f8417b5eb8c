/*
 * Pins the text of the prompt that opens a task's session: which parts appear, in what order, and
 * how empty descriptions are treated. Titles go in as they are, inner quotes included.
 */
#include "agent/initial_prompt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvanite {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

TEST(InitialPromptTest, ComposesTheTaskParentAndModeParts) {
  const Task task{.number = 7, .title = "Fix \"login\"", .description = "Users see a 500."};
  const Task parent{.number = 3, .title = "Auth", .description = ""};

  const std::string work = initial_task_prompt("APP", Task{.number = 7, .title = "Fix it"}, std::nullopt, false);
  EXPECT_THAT(work, StartsWith("You are working on task APP-7: \"Fix it\".\n\nThis worktree is an isolated branch"));
  EXPECT_THAT(work, EndsWith("when a human merges your work."));
  // The text after the title line must be exactly 460 bytes, which catches edits in the middle
  // that the start and end checks miss.
  EXPECT_EQ(work.size(), std::string("You are working on task APP-7: \"Fix it\".").size() + 460);

  const std::string sub = initial_task_prompt("APP", task, parent, true);
  EXPECT_THAT(sub, StartsWith("You are working on task APP-7: \"Fix \"login\"\".\n\n"
                              "This is a sub-task of APP-3: \"Auth\".\n\n"
                              "Description:\nUsers see a 500.\n\nThis worktree"));
  EXPECT_THAT(sub, Not(HasSubstr("Parent task description:")));
  EXPECT_THAT(sub, Not(HasSubstr("update_status")));
  EXPECT_THAT(sub, EndsWith("`report_needs_attention` if you get stuck."));

  // A single space counts as a description and gets its heading, whereas the empty one above
  // leaves the heading out.
  const Task described_parent{.number = 3, .title = "Auth", .description = " "};
  EXPECT_THAT(initial_task_prompt("APP", task, described_parent, false),
              HasSubstr("\"Auth\".\n\nParent task description:\n \n\nDescription:"));
  EXPECT_EQ(kMcpReconnectNote.size(), 256u);
}

}  // namespace
}  // namespace corvanite
