// merge_task through the dispatcher on real repositories with a local bare origin:
// what is recorded after a merge and after a refusal, the progress events of each
// (failures included), the refusals that touch nothing, credentials kept out of
// stored messages, one merge or rebase of a task at a time and one merge of a
// repository at a time, failures that are no conflict and what they leave, a task
// merged once, and a task renamed after it started.
#include <gmock/gmock.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "git/repository_turns.h"
#include "support/eventually.h"

#include "git_commands_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::AllOf;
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
  EXPECT_EQ(git(app, {"rev-parse", "--abbrev-ref", "HEAD"}), "other") << "the checkout is put back";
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

// Calls dispatched without waiting, answered later from the workers.
class PendingReplies {
 public:
  void dispatch(CommandDriver& driver, const std::string& command, const json& args) {
    auto& promise = promises_.emplace_back(std::make_unique<std::promise<CommandDriver::Reply>>());
    driver.app().dispatch(command, args, [reply = promise.get()](bool ok, std::string text) {
      reply->set_value({ok, text, json::parse(text)});
    });
  }
  // Each answer in the order dispatched; a failed wait (twenty seconds each) is an
  // answer that is not ok.
  std::vector<CommandDriver::Reply> wait() {
    std::vector<CommandDriver::Reply> replies;
    for (auto& promise : promises_) {
      auto reply = promise->get_future();
      if (reply.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        replies.push_back(reply.get());
      } else {
        replies.push_back({false, "no answer", json()});
      }
    }
    promises_.clear();
    return replies;
  }

 private:
  std::vector<std::unique_ptr<std::promise<CommandDriver::Reply>>> promises_;
};

TEST_F(MergeCommand, ASecondMergeOrRebaseOfTheTaskIsRefusedWhileOneRunsAndAnotherTasksMergeWaitsItsTurn) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string task_id = create_task();
  const std::string other_task = create_task("another task");
  const std::string waiting_task = create_task("a task that waits");
  start_worktrees(task_id);
  start_worktrees(waiting_task);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  commit_file(worktree(waiting_task, app), "waiting.txt", "w", "waiting work");
  commit_file(app, "main.txt", "m", "main moved on");
  const HeldRebase held(app, env_.root() / "markers");

  PendingReplies replies;
  replies.dispatch(driver_, "merge_task", ids(task_id));
  ASSERT_TRUE(held.wait_until_started());

  const std::string refusal = "a merge or rebase is already running for this task";
  EXPECT_EQ(driver_.error("merge_task", ids(task_id)), refusal);
  EXPECT_EQ(driver_.error("rebase_task", ids(task_id)), refusal);
  EXPECT_TRUE(driver_.ok("rebase_task", ids(other_task)).at("ok")) << "a task without worktrees is not held up";
  // The refused calls sent nothing that would end the page's view of the first.
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app")));

  // Another task's merge of the repository waits in line, holding its own task's
  // claim meanwhile (claim first, then the repository's turn).
  replies.dispatch(driver_, "merge_task", ids(waiting_task));
  ASSERT_TRUE(eventually([&] { return repository_turns_in_line(app) == 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(driver_.error("merge_task", ids(waiting_task)), refusal);
  EXPECT_TRUE(progress(waiting_task).empty());

  held.let_go();
  const auto answers = replies.wait();
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer.ok) << answer.text;
    EXPECT_EQ(answer.value.at("state"), "done");
  }
  EXPECT_THAT(progress(task_id), ElementsAre(fetching("app"), rebasing("app"), merging("app"), kDoneEvent));
  EXPECT_THAT(progress(waiting_task), ElementsAre(fetching("app"), rebasing("app"), merging("app"), kDoneEvent));
  EXPECT_EQ(git(app, {"status", "--porcelain"}), "");
  EXPECT_THAT(git(app, {"ls-tree", "--name-only", "main"}), AllOf(HasSubstr("app.txt"), HasSubstr("waiting.txt")));
  EXPECT_TRUE(driver_.ok("rebase_task", ids(task_id)).at("ok")) << "the claim ends with the merge";
}

// Several tasks of one repository merged at once, round after round, also from a
// second project on the same repository: each merge lands, one after the other, and
// the checkout is clean after each round.
TEST_F(MergeCommand, MergesOfManyTasksOfOneRepositoryAtOnceAllLand) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string first_project = project_id_;
  const std::string second_project =
      driver_.ok("create_project", {{"name", "Other"}, {"key", "OTH"}, {"repoPaths", repo_paths_}}).at("id");

  constexpr int kRounds = 3;
  constexpr int kTasksPerProject = 2;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::pair<std::string, std::string>> merges;  // project, task
    std::vector<std::string> files;
    for (const std::string& project : {first_project, second_project}) {
      project_id_ = project;
      for (int i = 0; i < kTasksPerProject; ++i) {
        const std::string file = "round" + std::to_string(round) + "-" + project.substr(0, 8) + "-" + std::to_string(i) + ".txt";
        const std::string task_id = create_task("Add " + file);
        start_worktrees(task_id);
        commit_file(worktree(task_id, app), file, file, "add " + file);
        merges.emplace_back(project, task_id);
        files.push_back(file);
      }
    }
    PendingReplies replies;
    for (const auto& [project, task_id] : merges) {
      replies.dispatch(driver_, "merge_task", {{"projectId", project}, {"taskId", task_id}});
    }
    for (const auto& answer : replies.wait()) {
      ASSERT_TRUE(answer.ok) << answer.text;
      EXPECT_EQ(answer.value.at("state"), "done") << answer.value.at("attentionReason");
    }
    EXPECT_EQ(git(app, {"status", "--porcelain"}), "") << "round " << round;
    EXPECT_EQ(git(app, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
    const std::string tree = git(app, {"ls-tree", "--name-only", "main"});
    for (const std::string& file : files) EXPECT_THAT(tree, HasSubstr(file)) << "round " << round;
  }
  EXPECT_EQ(git(app, {"rev-list", "--count", "--merges", "main"}), std::to_string(kRounds * 2 * kTasksPerProject));
}

// A merge that git refuses for another reason than conflicting changes (here the main
// checkout's index is locked) says what happened, and the checkout is left exactly as
// it was: no merge in progress that a later commit would conclude.
TEST_F(MergeCommand, AFailureThatIsNoConflictIsNamedAndTheCheckoutStaysAsItWas) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string task_id = create_task();
  start_worktrees(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  const std::string head = git(app, {"rev-parse", "HEAD"});
  write_file(app / ".git" / "index.lock", "");

  const json task = driver_.ok("merge_task", ids(task_id));
  EXPECT_EQ(task.at("state"), "needs_attention");
  const std::string reason = task.at("attentionReason");
  EXPECT_THAT(reason, StartsWith("Merge blocked — app: merge failed: git merge --no-ff"));
  EXPECT_THAT(reason, HasSubstr("Unable to write index"));
  EXPECT_THAT(reason, Not(HasSubstr("conflict")));
  EXPECT_THAT(reason, Not(HasSubstr("could not be put back")));

  fs::remove(app / ".git" / "index.lock");
  EXPECT_EQ(git(app, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(git(app, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
  EXPECT_EQ(git(app, {"status", "--porcelain"}), "");
  EXPECT_FALSE(fs::exists(app / ".git" / "MERGE_HEAD"));
  EXPECT_TRUE(fs::exists(worktree(task_id, app))) << "the task's work stays for the next try";
  EXPECT_EQ(driver_.ok("merge_task", ids(task_id)).at("state"), "done");
}

// When the checkout cannot be put back as it was (a check of the repository's own
// refused the merge commit and left a file behind), the user is told so.
TEST_F(MergeCommand, ACheckoutThatCannotBePutBackIsToldPlainly) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string task_id = create_task();
  start_worktrees(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  write_file(app / ".git" / "hooks" / "pre-merge-commit", "#!/bin/sh\necho left > stray.txt\nexit 1\n");
  fs::permissions(app / ".git" / "hooks" / "pre-merge-commit", fs::perms::owner_all);

  const json task = driver_.ok("merge_task", ids(task_id));
  EXPECT_EQ(task.at("state"), "needs_attention");
  EXPECT_THAT(task.at("attentionReason").get<std::string>(),
              AllOf(StartsWith("Merge blocked — app: merge failed: "),
                    HasSubstr("The checkout at " + app.string() + " could not be put back as it was before the merge "
                              "(git status lists changes that were not there before): look at it with git status "
                              "before you commit there")));
}

// A task whose work is merged is not merged again while its branch has nothing new:
// the answer says so and nothing is recorded. New work is merged again.
TEST_F(MergeCommand, AMergedTaskIsNotMergedAgainUntilItHasNewWork) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string started = create_task("Started");
  const std::string never_started = create_task("Never started");
  start_worktrees(started);
  commit_file(worktree(started, app), "app.txt", "a", "app work");
  for (const std::string& task_id : {started, never_started}) {
    ASSERT_EQ(driver_.ok("merge_task", ids(task_id)).at("state"), "done");
    const std::size_t recorded = events(task_id).size();
    EXPECT_EQ(driver_.error("merge_task", ids(task_id)),
              "this task's work is already merged — its branch has nothing new to merge");
    EXPECT_EQ(events(task_id).size(), recorded) << "nothing is recorded";
  }
  EXPECT_EQ(task(started).merge_commits.size(), 1u) << "the first merge's record stays";

  start_worktrees(started);
  commit_file(worktree(started, app), "more.txt", "b", "more work");
  const json again = driver_.ok("merge_task", ids(started));
  EXPECT_EQ(again.at("state"), "done");
  EXPECT_THAT(git(app, {"ls-tree", "--name-only", "main"}), HasSubstr("more.txt"));
}

// A task renamed after it started keeps the branch it started on: the review, the
// rebase and the merge all work on it.
TEST_F(MergeCommand, ARenamedTaskIsReviewedRebasedAndMergedOnItsBranch) {
  const fs::path app = add_repository("app");
  create_project();
  const std::string task_id = create_task("First title");
  start_worktrees(task_id);
  const std::string started_on = branch(task_id);
  commit_file(worktree(task_id, app), "app.txt", "a", "app work");
  commit_file(app, "main.txt", "m", "main moved on");
  driver_.ok("set_title", {{"projectId", project_id_}, {"taskId", task_id}, {"title", "Another title"}});
  ASSERT_NE(branch(task_id), started_on);

  const json review = driver_.ok("get_review", ids(task_id));
  ASSERT_EQ(review.size(), 1u);
  EXPECT_EQ(review[0].at("branch"), started_on);
  EXPECT_EQ(review[0].at("files").size(), 1u);
  EXPECT_EQ(driver_.ok("list_commits", ids(task_id))[0].at("branch"), started_on);
  EXPECT_EQ(driver_.ok("rebase_task", ids(task_id)).at("message"), "Branch rebased onto main.");

  const json merged = driver_.ok("merge_task", ids(task_id));
  EXPECT_EQ(merged.at("state"), "done");
  EXPECT_EQ(git(app, {"log", "-1", "--format=%s", "main"}), "Merge " + started_on + " into main");
  EXPECT_EQ(git(app, {"branch", "--list", "corvanite/*"}), "") << "the branch is deleted after the merge";
}

}  // namespace
}  // namespace corvanite::testing
