// merge_task through the dispatcher on real repositories with a local bare origin:
// what is recorded after a merge and after a refusal, the progress events of each
// (failures included), the refusals that touch nothing, credentials kept out of
// stored messages, and one merge or rebase of a task at a time.
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <thread>

#include "git_commands_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using MergeCommand = GitCommandsTest;

constexpr const char* kUncommittedBlock =
    "the worktree has uncommitted changes — commit or discard them first";

TEST_F(MergeCommand, RecordsTheMergeMovesTheTaskToDoneAndRemovesItsWork) {
  const fs::path app = add_repository("app");
  const fs::path idle = add_repository("idle");  // no work: not named anywhere
  const fs::path api = add_local_repository("api");
  create_project();
  const std::string task_id = create_task("Ship it");
  start_worktrees(task_id);
  const std::string task_branch = branch(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  commit_file(worktree(task_id, api), "api.txt", "b", "api work");
  commit_file(app, "main.txt", "m", "main moved on");

  const json merged = driver_.ok("merge_task", ids(task_id));
  EXPECT_EQ(merged.at("state"), "done");
  EXPECT_EQ(merged.at("attentionReason"), nullptr);
  const std::string app_sha = git(app, {"rev-parse", "main"});
  const std::string app_short = git(app, {"rev-parse", "--short", "main"});
  const std::string api_sha = git(api, {"rev-parse", "main"});
  const std::string api_short = git(api, {"rev-parse", "--short", "main"});
  ASSERT_EQ(merged.at("mergeCommits").size(), 2u);
  EXPECT_EQ(merged.at("mergeCommits")[0],
            (json{{"repo", "app"}, {"sha", app_sha}, {"shortSha", app_short}, {"fastForward", false}}));
  EXPECT_EQ(merged.at("mergeCommits")[1].at("repo"), "api");

  const auto all = events(task_id);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(event_payload_to_json(all[1].payload),
            R"({"type":"merged","summary":"app: )" + app_short + ", api: " + api_short +
                R"(","commits":[{"repo":"app","sha":")" + app_sha + R"(","shortSha":")" + app_short +
                R"(","fastForward":false},{"repo":"api","sha":")" + api_sha + R"(","shortSha":")" + api_short +
                R"(","fastForward":false}]})");
  EXPECT_EQ(event_payload_to_json(all[2].payload), R"({"type":"state_changed","state":"done"})");
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].actor, Actor::system());
  EXPECT_EQ(all[1].timestamp, all[2].timestamp);

  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app"), merging("app"),
                                             rebasing("api"), merging("api"), kDoneEvent));
  EXPECT_EQ(git(app, {"log", "-1", "--format=%s", "main"}), "Merge " + task_branch + " into main");
  EXPECT_FALSE(fs::exists(workspace(task_id)));
  for (const fs::path& repository : {app, idle, api}) {
    EXPECT_EQ(git(repository, {"branch", "--list", task_branch}), "") << repository;
  }
}

// A repository removed from the project is not merged, and the uncommitted work in
// its worktree is not deleted by the clean-up: the worktree and its branch stay and
// the task's comment says where.
TEST_F(MergeCommand, TheCleanUpKeepsUncommittedWorkOfARemovedRepository) {
  const fs::path app = add_repository("app");
  const fs::path old = add_local_repository("old");
  create_project();
  const std::string task_id = create_task("Ship it");
  start_worktrees(task_id);
  const std::string task_branch = branch(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  write_file(worktree(task_id, old) / "draft.txt", "unsaved");
  driver_.ok("remove_project_repo", {{"projectId", project_id_}, {"repoPath", old.string()}});

  const json merged = driver_.ok("merge_task", ids(task_id));
  EXPECT_EQ(merged.at("state"), "done");
  ASSERT_EQ(merged.at("comments").size(), 1u);
  EXPECT_THAT(merged.at("comments")[0].at("body").get<std::string>(),
              StartsWith("The worktree " + worktree(task_id, old).string() + " was kept because it has uncommitted changes."));
  EXPECT_EQ(read_file(worktree(task_id, old) / "draft.txt"), "unsaved");
  EXPECT_THAT(git(old, {"worktree", "list"}), HasSubstr(task_branch));
  EXPECT_FALSE(fs::exists(worktree(task_id, app)));
  EXPECT_EQ(git(app, {"branch", "--list", task_branch}), "");
}

TEST_F(MergeCommand, ABlockedRepositoryLeavesACommentAndNeedsAttention) {
  const fs::path app = add_repository("app");
  const fs::path api = add_repository("api");
  create_project();
  const std::string task_id = create_task();
  start_worktrees(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  write_file(worktree(task_id, api) / "README.md", "not committed\n");

  const json task = driver_.ok("merge_task", ids(task_id));
  const std::string blocked = std::string("Merge blocked — api: ") + kUncommittedBlock;
  EXPECT_EQ(task.at("state"), "needs_attention");
  EXPECT_EQ(task.at("attentionReason"), blocked);
  ASSERT_EQ(task.at("comments").size(), 1u);
  EXPECT_EQ(task.at("comments")[0].at("body"), blocked);
  EXPECT_EQ(task.at("mergeCommits"), json::array());

  const auto all = events(task_id);
  ASSERT_EQ(all.size(), 3u);
  const json comment = json::parse(event_payload_to_json(all[1].payload));
  EXPECT_EQ(comment.at("type"), "comment_added");
  EXPECT_EQ(comment.at("body"), blocked);
  EXPECT_EQ(comment.at("commentId").get<std::string>().size(), 36u);
  EXPECT_EQ(event_payload_to_json(all[2].payload),
            R"({"type":"state_changed","state":"needs_attention","reason":")" + blocked + R"("})");
  EXPECT_EQ(all[1].actor, Actor::system());
  EXPECT_EQ(all[2].actor, Actor::system());

  // The first repository stays merged; the worktrees and the branch stay.
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app"), merging("app"), kDoneEvent));
  EXPECT_EQ(git(app, {"log", "-1", "--format=%s", "main"}), "Merge " + branch(task_id) + " into main");
  EXPECT_TRUE(fs::exists(worktree(task_id, app)));
  EXPECT_TRUE(fs::exists(worktree(task_id, api)));
}

TEST_F(MergeCommand, ATaskWithoutWorktreesIsMergedWithAnEmptySummary) {
  add_repository("app");
  create_project();
  const std::string task_id = create_task();
  const json task = driver_.ok("merge_task", ids(task_id));
  EXPECT_EQ(task.at("state"), "done");
  EXPECT_THAT(payloads_after(task_id, 1),
              ElementsAre(R"({"type":"merged","summary":"","commits":[]})",
                          R"({"type":"state_changed","state":"done"})"));
  EXPECT_THAT(progress(task_id), ElementsAre(kDoneEvent));
}

TEST_F(MergeCommand, RefusalsTouchNothingAndSendNoProgress) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string task_id = create_task();
  start_worktrees(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  mark_session_live(task_id);

  EXPECT_EQ(driver_.error("merge_task", ids(task_id)), "stop the agent session before merging");
  EXPECT_EQ(driver_.error("rebase_task", ids(task_id)), "stop the agent session before rebasing");
  EXPECT_EQ(events(task_id).size(), 1u);
  EXPECT_TRUE(progress(task_id).empty());
  EXPECT_EQ(git(app, {"rev-list", "--count", "main"}), "1");
}

TEST_F(MergeCommand, FailuresStillCloseTheProgressAndRecordNothing) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string task_id = create_task();
  start_worktrees(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  // The main repository is on another branch, so the merge has to check out the
  // base there; a hook makes that checkout fail (its status is the command's).
  git(app, {"switch", "--quiet", "-c", "other"});
  write_file(app / ".git" / "hooks" / "post-checkout",
             "#!/bin/sh\n[ \"$(git symbolic-ref --quiet --short HEAD)\" = main ] && exit 1\nexit 0\n");
  fs::permissions(app / ".git" / "hooks" / "post-checkout", fs::perms::owner_all);

  EXPECT_THAT(driver_.error("merge_task", ids(task_id)), StartsWith("git switch --end-of-options main failed"));
  EXPECT_EQ(events(task_id).size(), 1u);
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app"), merging("app"), kDoneEvent));

  const std::string other = create_task();
  EXPECT_EQ(driver_.error("merge_task", {{"projectId", "no-such-project"}, {"taskId", other}}),
            "project not found: no-such-project");
  EXPECT_THAT(progress(other), ElementsAre(kDoneEvent));
}

TEST_F(MergeCommand, CredentialsInARemoteUrlNeverReachTheStoredMessages) {
  install_fake_program(env_.bin_dir(), "git-remote-echo");
  const fs::path app = add_repository("app");
  create_project();
  const std::string task_id = create_task();
  start_worktrees(task_id);
  git(app, {"remote", "set-url", "origin", "echo://merge-user:s3cr3t@example.invalid/app.git"});
  // A check that fails the rebase and names the remote it could not reach.
  write_file(app / ".git" / "hooks" / "pre-rebase",
             "#!/bin/sh\necho \"fatal: could not reach $(git remote get-url origin)\" >&2\nexit 1\n");
  fs::permissions(app / ".git" / "hooks" / "pre-rebase", fs::perms::owner_all);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  commit_file(app, "main.txt", "m", "main moved on");

  const json task = driver_.ok("merge_task", ids(task_id));
  EXPECT_EQ(task.at("state"), "needs_attention");
  EXPECT_THAT(task.at("attentionReason").get<std::string>(), HasSubstr("echo://example.invalid/app.git"));
  for (const std::string& stored : payloads_after(task_id, 1)) {
    EXPECT_THAT(stored, Not(HasSubstr("s3cr3t")));
    EXPECT_THAT(stored, Not(HasSubstr("merge-user")));
  }
}

// Blocks the rebase step of a merge in `repository` until the test lets it go.
struct HeldRebase {
  fs::path started;
  fs::path release;

  HeldRebase(const fs::path& repository, const fs::path& markers) : started(markers / "started"), release(markers / "release") {
    fs::create_directories(markers);
    const fs::path hook = repository / ".git" / "hooks" / "pre-rebase";
    write_file(hook, "#!/bin/sh\ntouch '" + started.string() + "'\ni=0\nwhile [ ! -e '" + release.string() +
                         "' ] && [ $i -lt 400 ]; do sleep 0.025; i=$((i+1)); done\nexit 0\n");
    fs::permissions(hook, fs::perms::owner_all);
  }
  bool wait_until_started() const {
    for (int i = 0; i < 400 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return fs::exists(started);
  }
  void let_go() const { write_file(release, ""); }
};

TEST_F(MergeCommand, ASecondMergeOrRebaseOfTheTaskIsRefusedWhileOneRuns) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string task_id = create_task();
  const std::string other_task = create_task("another task");
  start_worktrees(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  commit_file(app, "main.txt", "m", "main moved on");
  const HeldRebase held(app, env_.root() / "markers");

  std::promise<CommandDriver::Reply> first;
  driver_.app().dispatch("merge_task", ids(task_id), [&first](bool ok, std::string text) {
    first.set_value({ok, text, json::parse(text)});
  });
  ASSERT_TRUE(held.wait_until_started());

  const std::string refusal = "a merge or rebase is already running for this task";
  EXPECT_EQ(driver_.error("merge_task", ids(task_id)), refusal);
  EXPECT_EQ(driver_.error("rebase_task", ids(task_id)), refusal);
  EXPECT_TRUE(driver_.ok("rebase_task", ids(other_task)).at("ok")) << "other tasks are not held up";
  // The refused calls sent nothing that would end the page's view of the first.
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app")));

  held.let_go();
  auto reply = first.get_future();
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto answer = reply.get();
  ASSERT_TRUE(answer.ok) << answer.text;
  EXPECT_EQ(answer.value.at("state"), "done");
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app"), merging("app"), kDoneEvent));
  EXPECT_TRUE(driver_.ok("rebase_task", ids(task_id)).at("ok")) << "the claim ends with the merge";
}

}  // namespace
}  // namespace corvanite::testing
