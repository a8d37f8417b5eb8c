// compute_task_usage: which sessions of a task are read (the sums themselves are
// task_usage_of_sessions', tested beside it).
#include <gtest/gtest.h>

#include "store/usage.h"
#include "support/project_store_fixture.h"
#include "support/transcript_fixture.h"

namespace corvanite {
namespace {

class ComputeTaskUsageTest : public testing::ProjectStoreTest {
 protected:
  // Writes a one-line live transcript: one message by the given model with `input` as its token
  // count. The values go into the JSON unescaped, so they must hold no quotes or backslashes.
  void transcript(const std::string& session, const std::string& model, int input) {
    testing::write_live_transcript(
        env_.home(), session,
        R"({"uuid":")" + session + R"(","message":{"model":")" + model + R"(","usage":{"input_tokens":)" +
            std::to_string(input) + "}}}\n");
  }
};

// The log names s2 before s1, and by name model A would precede B, so B first shows that sessions
// are read in id order. s1 and s2 appear in two events each, yet the sum is 1 + 10 = 11; counting
// plan would make it 111.
TEST_F(ComputeTaskUsageTest, TheTasksAgentSessionsEachOnceInIdOrder) {
  transcript("s1", "B", 1);
  transcript("s2", "A", 10);
  transcript("plan", "P", 100);
  const std::string task = create_task("T");
  append(task, SessionStarted{"s2", "/w", {}});
  append(task, SessionStopped{"s2", "done", {}});
  append(task, SessionPaused{"s1", {}});
  append(task, SessionResumed{"s1", {}});
  append(task, PlanningSessionStarted{"plan"});
  append(task, SessionStarted{"../s1", "/w", {}});
  const TaskUsage usage = *compute_task_usage(store(), testing::kTestProject, task);
  ASSERT_EQ(usage.by_model.size(), 2u);
  EXPECT_EQ(usage.by_model[0].model, "B") << "s1 is read before s2";
  EXPECT_EQ(usage.by_model[1].model, "A");
  EXPECT_EQ(usage.tokens.input, 11u) << "each session once; planning and unsafe ids not at all";
}

TEST_F(ComputeTaskUsageTest, ATaskWithoutEventsUsesNothingAndADamagedLogFails) {
  const TaskUsage none = *compute_task_usage(store(), testing::kTestProject, "no-such-task");
  EXPECT_TRUE(none.by_model.empty());
  EXPECT_EQ(none.total_cost_usd, 0.0);

  const std::string task = create_task("T");
  // Without a WHERE clause this cuts short the payload of every event; the failure must come back
  // as an error, not as a usage of zero.
  ASSERT_TRUE(db().exec("UPDATE events SET payload = '{'"));
  auto failed = compute_task_usage(store(), testing::kTestProject, task);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Serialization);
}

}  // namespace
}  // namespace corvanite
