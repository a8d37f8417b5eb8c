// The review screen's orders to the task's coding agent: which comments become the
// fix prompt, and the resumed agent's prompt, model and pending AI-rebase record,
// over a real data directory, real repositories and the fake agent.
#include "agent/review_orders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/job_prompts.h"
#include "git/repo_queries.h"
#include "session_commands_fixture.h"

namespace corvanite {
namespace {

using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;

Event event(Actor actor, EventPayload payload) { return {.actor = std::move(actor), .payload = std::move(payload)}; }

// Review comments are kept whoever wrote them, plain comments only when an agent did, so c1, c3
// and the title change are left out. The Answer kind of c4 makes no difference.
TEST(ReviewItems, AgentCommentsAndReviewCommentsInLogOrder) {
  const std::vector<Event> events = {
      event(Actor::user(), CommentAdded{"c1", "my own note", std::nullopt}),
      event(Actor::user(), ReviewCommentAdded{"r1", "rename it", "src/a.cc", 12u}),
      event(Actor::agent("t"), CommentAdded{"c2", "- looks off\n- and this", std::nullopt}),
      event(Actor::system(), CommentAdded{"c3", "system note", std::nullopt}),
      event(Actor::agent("t"), CommentAdded{"c4", "the answer", CommentKind::Answer}),
      event(Actor::agent("t"), ReviewCommentAdded{"r2", "whole file", "b.cc", std::nullopt}),
      event(Actor::user(), ReviewCommentAdded{"r3", "no file", std::nullopt, 7u}),
      event(Actor::user(), TitleChanged{"new title"}),
  };
  EXPECT_THAT(review_items(events), ElementsAre("- rename it (src/a.cc:12)", "- - looks off\n- and this",
                                                "- the answer", "- whole file (b.cc)", "- no file"));
  // Items arrive with their "- " already on, so the prompt only joins them with line feeds after
  // its fixed text.
  EXPECT_EQ(ai_fix_prompt({"- a", "- b"}),
            "The reviewer requested changes on this task. Address the following review comments, then commit your "
            "work and use `update_status` to set 'in_review' when done:\n\n- a\n- b");
}

class AiReviewActionsTest : public testing::SessionCommandsTest {
 protected:
  // A task whose first session has ended, so that it can be resumed.
  std::string task_with_ended_session() {
    const std::string task_id = project_.create_task("Fix the login");
    start(task_id);
    agent_exits(task_id);
    // The readers wait only until "argv" exists, so a file left from the first launch would let
    // them return at once with the old words and prompt.
    std::filesystem::remove(agent_.record_dir() / "argv");  // the next launch records afresh
    return task_id;
  }
  // Needs at least one event after the creation, since back() on an empty array is undefined.
  json last_event(const std::string& task_id) { return events_after_creation(task_id).back(); }
};

TEST_F(AiReviewActionsTest, FixResumesTheAgentWithEveryReviewComment) {
  add_repository("app");
  const std::string task_id = task_with_ended_session();
  // The user's own plain comment is no review item, so with it alone the order is still refused.
  driver_.ok("add_comment", {{"projectId", project_.id()}, {"taskId", task_id}, {"body", "just me"}});
  EXPECT_EQ(driver_.error("request_ai_fix", ids(task_id)),
            "no review comments to act on \u2014 add review comments first");

  json comment = ids(task_id);
  comment["body"] = "handle the empty case";
  comment["file"] = "src/login.cc";
  comment["line"] = 40;
  driver_.ok("add_review_comment", comment);

  const json task = driver_.ok("request_ai_fix", ids(task_id));
  EXPECT_EQ(task["state"], "in_progress");
  EXPECT_EQ(last_event(task_id)["payload"]["state"], "in_progress");
  EXPECT_THAT(agent_.recorded("prompt"), EndsWith(ai_fix_prompt({"- handle the empty case (src/login.cc:40)"})));
}

TEST_F(AiReviewActionsTest, RebaseLeavesThePendingRecordAndResumesOnSonnet) {
  const auto app = add_repository("app");
  add_repository("lib");
  const std::string task_id = task_with_ended_session();
  // With two repositories the base is that of app, the one added first; the prompt and the pending
  // record must both carry its name.
  const std::string base = base_branch(app);

  EXPECT_EQ(driver_.ok("rebase_with_ai", ids(task_id))["state"], "in_progress");
  const auto words = agent_.recorded_words();
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(*(std::find(words.begin(), words.end(), "--model") + 1), "sonnet");
  EXPECT_THAT(agent_.recorded("prompt"), EndsWith(ai_rebase_prompt(base)));
  EXPECT_EQ(take_pending_ai_rebase(mcp(), task_id), base);
}

TEST_F(AiReviewActionsTest, RebaseWithoutRepositoriesNamesTheBaseBranchInPromptAndRecord) {
  const std::string task_id = task_with_ended_session();
  driver_.ok("rebase_with_ai", ids(task_id));
  EXPECT_THAT(agent_.recorded("prompt"),
              EndsWith("rebase onto the base branch and resolve conflicts as you go. When the rebase is complete and "
                       "the worktree is clean, commit your work and use `update_status` to set 'in_review'."));
  // No repository gives a branch name, so the words "the base branch" take its place in the prompt
  // and are stored in the record as well.
  EXPECT_EQ(take_pending_ai_rebase(mcp(), task_id), "the base branch");
}

TEST_F(AiReviewActionsTest, ATaskWithoutASessionCannotBeFixedOrRebased) {
  add_repository("app");
  const std::string task_id = project_.create_task("Fix the login");
  json comment = ids(task_id);
  comment["body"] = "fix it";
  // With a comment there is something to fix, so the refusals below come from the missing session
  // alone.
  driver_.ok("add_review_comment", comment);
  EXPECT_EQ(driver_.error("request_ai_fix", ids(task_id)), "task has no session to resume");
  EXPECT_EQ(driver_.error("rebase_with_ai", ids(task_id)), "task has no session to resume");
  // No agent got the order, so no later review may be taken for this rebase.
  EXPECT_EQ(take_pending_ai_rebase(mcp(), task_id), std::nullopt);
  // Comments are looked at before the session: an unknown task yields no items and so gets this
  // refusal, not the one about the session.
  EXPECT_EQ(driver_.error("request_ai_fix", {{"projectId", project_.id()}, {"taskId", "unknown"}}),
            "no review comments to act on \u2014 add review comments first");
}

}  // namespace
}  // namespace corvanite
