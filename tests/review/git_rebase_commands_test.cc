// rebase_task through the dispatcher on real repositories with a local bare origin:
// the answer, the `rebased` events and the progress events when every worktree is
// rebased, when all are up to date, when one is in conflict or blocked, and when
// recording fails.
#include <gmock/gmock.h>

#include "git_commands_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

using RebaseCommand = GitCommandsTest;

TEST_F(RebaseCommand, RebasedWorktreesRecordOneEventEachAndKeepTheState) {
  const fs::path app = add_repository("app");
  const fs::path api = add_local_repository("api");
  git(api, {"branch", "-m", "main", "trunk"});  // a base of its own: the current branch
  create_project();
  const std::string task_id = create_task();
  append(task_id, StateChanged{TaskState::InReview, std::nullopt});
  start_worktrees(task_id);
  const std::string app_old = commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  const std::string api_old = commit_file(worktree(task_id, api), "api.txt", "b", "api work");
  commit_file(app, "main.txt", "m", "main moved on");
  commit_file(api, "trunk.txt", "t", "trunk moved on");

  const auto reply = driver_.call("rebase_task", ids(task_id));
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.text, R"({"ok":true,"repos":[)"
                        R"({"repo":"app","status":"rebased","detail":"Rebased onto main."},)"
                        R"({"repo":"api","status":"rebased","detail":"Rebased onto trunk."}],)"
                        R"("message":"Branch rebased onto trunk."})");

  const std::string app_new = git(worktree(task_id, app), {"rev-parse", "HEAD"});
  const std::string api_new = git(worktree(task_id, api), {"rev-parse", "HEAD"});
  EXPECT_EQ(git(worktree(task_id, app), {"rev-parse", "HEAD~1"}), git(app, {"rev-parse", "main"}));
  EXPECT_THAT(payloads_after(task_id, 2),
              ElementsAre(R"({"type":"rebased","base":"main","ai":false,"repo":"app","oldHead":")" + app_old +
                              R"(","newHead":")" + app_new + R"("})",
                          R"({"type":"rebased","base":"trunk","ai":false,"repo":"api","oldHead":")" + api_old +
                              R"(","newHead":")" + api_new + R"("})"));
  const auto all = events(task_id);
  EXPECT_EQ(all[2].actor, Actor::system());
  EXPECT_EQ(all[2].timestamp, all[3].timestamp);
  EXPECT_EQ(task(task_id).state, TaskState::InReview);
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app"), rebasing("api"), kDoneEvent));
}

TEST_F(RebaseCommand, UpToDateWorktreesRecordNothing) {
  add_repository("app");
  create_project();
  const std::string task_id = create_task();
  start_worktrees(task_id);
  const json result = driver_.ok("rebase_task", ids(task_id));
  EXPECT_EQ(result, json::parse(R"({"ok":true,"repos":[{"repo":"app","status":"up_to_date",)"
                                R"("detail":"Already up to date with main."}],)"
                                R"("message":"Branch is up to date with main."})"));
  EXPECT_EQ(events(task_id).size(), 1u);
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), kDoneEvent));

  // Without any worktree the shown base is the word "base".
  const std::string idle = create_task();
  EXPECT_EQ(driver_.ok("rebase_task", ids(idle)),
            json::parse(R"({"ok":true,"repos":[],"message":"Branch is up to date with base."})"));
  EXPECT_THAT(progress(idle), ElementsAre(kDoneEvent));
}

TEST_F(RebaseCommand, AConflictOrABlockedWorktreeRecordsNothingButEveryRepositoryIsTried) {
  const fs::path app = add_repository("app");
  const fs::path api = add_repository("api");
  const fs::path web = add_repository("web");
  create_project();
  const std::string task_id = create_task();
  start_worktrees(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  commit_file(app, "main.txt", "m", "main moved on");
  commit_file(worktree(task_id, api), "shared.txt", "task\n", "task side");
  commit_file(api, "shared.txt", "main\n", "main side");
  write_file(worktree(task_id, web) / "README.md", "not committed\n");

  const json result = driver_.ok("rebase_task", ids(task_id));
  EXPECT_EQ(result.at("ok"), false);
  EXPECT_EQ(result.at("message"), "Rebase blocked — resolve the conflicts and try again.");
  ASSERT_EQ(result.at("repos").size(), 3u);
  EXPECT_EQ(result.at("repos")[0].at("status"), "rebased");
  EXPECT_EQ(result.at("repos")[1].at("status"), "conflict");
  EXPECT_THAT(result.at("repos")[1].at("detail").get<std::string>(),
              StartsWith("rebase onto main failed (likely a conflict): git rebase"));
  EXPECT_EQ(result.at("repos")[2],
            (json{{"repo", "web"}, {"status", "blocked"},
                  {"detail", "the worktree has uncommitted changes — commit or discard them first"}}));
  EXPECT_EQ(events(task_id).size(), 1u) << "not even the rebased repository is recorded";
  EXPECT_EQ(git(worktree(task_id, api), {"status", "--porcelain"}), "") << "the conflict was aborted";
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app"), fetching("api"),
                                             rebasing("api"), kDoneEvent));
}

TEST_F(RebaseCommand, AFailedRecordingIsTheAnswerAndStillClosesTheProgress) {
  const fs::path app = add_repository("app");
  create_project();
  // Worktrees of a task the store does not know: the rebase works from the id alone.
  const std::string task_id = "0b5c4d8e-0000-4000-8000-000000000000";
  const auto made = create_task_worktree(app.string(), workspace(task_id), "corvanite/app-9-lost", "main");
  ASSERT_TRUE(made) << made.error().message();
  commit_file(worktree(task_id, app), "app.txt", "a", "work");
  commit_file(app, "main.txt", "m", "main moved on");

  EXPECT_EQ(driver_.error("rebase_task", ids(task_id)), "task not found: " + task_id);
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app"), kDoneEvent));
  EXPECT_EQ(driver_.error("rebase_task", {{"projectId", "no-such-project"}, {"taskId", task_id}}),
            "project not found: no-such-project");
  EXPECT_EQ(progress(task_id).back(), kDoneEvent);
  EXPECT_EQ(progress(task_id).size(), 4u);
}

}  // namespace
}  // namespace corvanite::testing
