// create_github_pr on a real repository with a local bare origin and a fake `gh`: the
// branch is pushed, gh gets the title and body, the task records the pull request;
// every refusal comes in its order and touches nothing; a renamed task keeps its branch.
#include "integrations/pull_request.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "agent/discovery.h"
#include "model/content_bounds.h"
#include "review/git_commands_fixture.h"
#include "support/fake_gh.h"
#include "util/uuid.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;

// The fake gh prints this address, and the expected number 57 is its last path segment, so the two
// must change together.
constexpr const char* kUrl = "https://github.com/acme/web/pull/57";

// Each test gets its own repository, project and fake gh that answers with success. Tests that
// need a refusal or a failure change that starting point.
class PullRequestTest : public GitCommandsTest {
 protected:
  // The base setup runs first because the repository and project helpers build on it. Clearing the
  // discovery caches keeps a gh found by an earlier test from being used in this one.
  void SetUp() override {
    GitCommandsTest::SetUp();
    reset_discovery_caches();
    app_ = add_repository("app");
    create_project();
    driver_.ok("set_github_repo", {{"projectId", project_id_}, {"repo", "acme/web"}});
    // The address comes after a line of progress text and ends in a newline. The tests expect the
    // bare address to be recorded, so both must be stripped away.
    gh_.answer("pr-create", std::string("Creating pull request\n") + kUrl + "\n");
  }
  void TearDown() override { reset_discovery_caches(); }

  // A task in review whose worktree has one commit beyond main.
  std::string ready_task(const std::string& title = "Fix login") {
    // The worktree must exist before the commit, which then lands on the task's branch. The state
    // is appended last, straight to the event log, so the task ends in review whatever the earlier
    // steps did.
    const std::string id = create_task(title);
    start_worktrees(id);
    commit_file(worktree(id, app_), "login.txt", "fixed", "fix login");
    append(id, StateChanged{TaskState::InReview, std::nullopt});
    return id;
  }
  // Asks the bare origin, which sits beside the repository with a .git suffix. Git prints nothing
  // when no branch matches, so an empty string means not pushed. The name comes from the task's
  // current title and changes on a rename.
  std::string remote_branch(const std::string& id) {
    return git(app_.string() + ".git", {"branch", "--list", branch(id)});
  }

  fs::path app_;
  // Built while the fixture is constructed, before SetUp, from the base class's environment, so
  // the program is in place before any command looks for it.
  FakeGh gh_{env_.bin_dir()};
};

TEST_F(PullRequestTest, PushesTheBranchOpensThePullRequestAndRecordsIt) {
  const std::string id = ready_task();
  const json task = driver_.ok("create_github_pr", ids(id));
  EXPECT_EQ(task.at("state"), "in_review");
  // The outer braces make an array with one object in it, so this also checks that nothing else is
  // listed.
  EXPECT_EQ(task.at("pullRequests"), (json{{{"repo", "acme/web"}, {"url", kUrl}, {"number", 57}}}));

  // Equal hashes show that the origin received the worktree's latest commit, not merely a branch
  // of the right name.
  EXPECT_EQ(git(app_.string() + ".git", {"rev-parse", branch(id)}), git(worktree(id, app_), {"rev-parse", "HEAD"}));
  // Matches the number of runs as well as every argument. The title is prefixed with the task key,
  // and the body is the fallback sentence because this task has no description.
  EXPECT_THAT(gh_.runs(), ElementsAre(std::vector<std::string>{
                              "pr", "create", "--repo", "acme/web", "--base", "main", "--head", branch(id),
                              "--title", "APP-1 Fix login", "--body", "Corvanite task APP-1."}));
  const auto all = events(id);
  EXPECT_EQ(event_payload_to_json(all.back().payload),
            std::string(R"({"type":"pr_created","repo":"acme/web","url":")") + kUrl + R"(","number":57})");
  // The event is credited to the system, although a user's command set it off.
  EXPECT_EQ(all.back().actor, Actor::system());

  // A second run opens another as far as gh allows; the same address is listed once.
  EXPECT_EQ(driver_.ok("create_github_pr", ids(id)).at("pullRequests").size(), 1u);
  // The log still grows by one event on the repeat; it is the task's list that holds the address
  // once.
  EXPECT_EQ(events(id).size(), all.size() + 1);
}

// A task renamed after it started opens its pull request from the branch it started
// on: that one is pushed and named to gh, and no branch of the new title appears.
TEST_F(PullRequestTest, ARenamedTaskOpensItsPullRequestFromTheBranchItStartedOn) {
  const std::string id = ready_task();
  // Must be saved before the rename, since `branch` follows the title from then on.
  const std::string started_on = branch(id);
  driver_.ok("set_title", {{"projectId", project_id_}, {"taskId", id}, {"title", "Another title"}});
  // Without a different name the checks below would prove nothing.
  ASSERT_NE(branch(id), started_on);

  driver_.ok("create_github_pr", ids(id));
  EXPECT_EQ(git(app_.string() + ".git", {"rev-parse", started_on}), git(worktree(id, app_), {"rev-parse", "HEAD"}));
  // After the rename this helper looks for the new title's branch, which must not exist at the
  // origin.
  EXPECT_EQ(remote_branch(id), "") << "nothing pushed under the new title";
  const auto runs = gh_.runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string>& run = runs.front();
  // The value follows its flag as a separate argument, so the test finds the flag and reads the
  // next element. The assertions stop it from reading past the end of the list.
  const auto head = std::ranges::find(run, "--head");
  ASSERT_NE(head, run.end());
  ASSERT_NE(head + 1, run.end());
  EXPECT_EQ(*(head + 1), started_on);
}

TEST_F(PullRequestTest, TheBodyIsTheDescriptionWhenItHasAnyText) {
  const std::string id = ready_task();
  // Three spaces count as text: the description is passed on untrimmed instead of giving way to
  // the fallback sentence.
  append(id, DescriptionChanged{"   "});
  driver_.ok("create_github_pr", ids(id));
  // The body is the last argument of the gh call, hence the last element of the last run.
  EXPECT_EQ(gh_.runs().back().back(), "   ");
}

TEST_F(PullRequestTest, RefusesInOrderAndTouchesNothing) {
  // This task has a worktree and a commit, so its state is the sole reason left to refuse it.
  const std::string in_progress = create_task("Busy");
  start_worktrees(in_progress);
  commit_file(worktree(in_progress, app_), "a.txt", "a", "work");
  append(in_progress, StateChanged{TaskState::InProgress, std::nullopt});
  EXPECT_EQ(driver_.error("create_github_pr", ids(in_progress)),
            "a PR can only be created for a task that is In Review");

  const std::string no_worktree = create_task("Nothing yet");
  append(no_worktree, StateChanged{TaskState::InReview, std::nullopt});
  EXPECT_EQ(driver_.error("create_github_pr", ids(no_worktree)),
            "this task has no worktree yet — start it and let the agent commit first");

  const std::string no_commits = create_task("Empty");
  start_worktrees(no_commits);
  // The file is left uncommitted, yet the expected message is about missing commits: that check
  // comes before the one for uncommitted changes.
  write_file(worktree(no_commits, app_) / "dirty.txt", "x");
  append(no_commits, StateChanged{TaskState::InReview, std::nullopt});
  EXPECT_EQ(driver_.error("create_github_pr", ids(no_commits)),
            "the task branch has no commits beyond the base branch — nothing to open a PR for");

  const std::string dirty = ready_task("Dirty");
  // The branch already has its commit, so the task gets past the commit check and fails on the
  // modified file.
  write_file(worktree(dirty, app_) / "login.txt", "changed again");
  EXPECT_EQ(driver_.error("create_github_pr", ids(dirty)),
            "the worktree has uncommitted changes — commit them before creating a PR");

  // A running session wins over everything, gh's absence over the repository setting.
  const std::string running = ready_task("Running");
  mark_session_live(running);
  // An empty name clears the setting. The running task now has two reasons to be refused and must
  // report the session; the dirty one must report the missing repository before its uncommitted
  // changes.
  driver_.ok("set_github_repo", {{"projectId", project_id_}, {"repo", ""}});
  EXPECT_EQ(driver_.error("create_github_pr", ids(running)), "stop the agent session before creating a PR");
  EXPECT_EQ(driver_.error("create_github_pr", ids(dirty)),
            "no GitHub repository configured for this project — set one in Settings");
  // All three steps are needed: remove the fake, hide any gh installed on the machine, and forget
  // the location already found. The repository setting is still empty, which shows that a missing
  // gh is reported first.
  fs::remove(env_.bin_dir() / "gh");
  env_.hide_machine_program("gh");
  reset_discovery_caches();
  EXPECT_EQ(driver_.error("create_github_pr", ids(dirty)),
            "the `gh` CLI was not found. Install GitHub CLI and run `gh auth login`, then try again.");

  EXPECT_TRUE(gh_.runs().empty());
  for (const std::string& id : {in_progress, no_commits, dirty, running}) {
    EXPECT_EQ(remote_branch(id), "") << id;
    EXPECT_TRUE(task(id).pull_requests.empty());
  }
}

// A task too full to record one more pull request is refused before anything is
// pushed or opened, rather than opening one it then cannot list.
TEST_F(PullRequestTest, AFullTaskIsRefusedBeforeAnythingIsPushedOrOpened) {
  const std::string id = ready_task();
  // Filled with long comments, then with short ones, until it takes no more.
  for (const std::size_t length : {kCommentBound.max, std::size_t{1'000}}) {
    // Long comments fill most of the space quickly, and the short ones then close the gap until
    // not even a thousand characters fit. Any append error ends the loop, so the "is full" check
    // below confirms that space was the cause.
    for (bool room = true; room;) {
      room = with_project_store(state().db, project_id_, [&](ProjectStore& store) -> Result<void> {
               CORVANITE_TRY(append_event(store, id, Actor::user(), CommentAdded{new_uuid(), std::string(length, 'c'), {}}, 1));
               return {};
             }).has_value();
    }
  }
  EXPECT_THAT(driver_.error("create_github_pr", ids(id)), ::testing::HasSubstr("is full"));
  EXPECT_TRUE(gh_.runs().empty());
  EXPECT_EQ(remote_branch(id), "");
}

TEST_F(PullRequestTest, AGhFailureAfterThePushRecordsNothing) {
  const std::string id = ready_task();
  // The arguments after the name are standard output, standard error and the exit code. The error
  // text is expected back without its trailing newline.
  gh_.answer("pr-create", "", "GraphQL: No commits between main and branch\n", 1);
  EXPECT_EQ(driver_.error("create_github_pr", ids(id)),
            "gh pr create failed: GraphQL: No commits between main and branch");
  // The push comes before gh runs and is not undone when gh fails, so the branch stays at the
  // origin while the task lists no pull request.
  EXPECT_NE(remote_branch(id), "");
  EXPECT_TRUE(task(id).pull_requests.empty());
}

TEST_F(PullRequestTest, AProjectWithoutRepositoriesHasNothingToOpenAPullRequestFrom) {
  const std::string empty_project =
      driver_.ok("create_project", {{"name", "Bare"}, {"key", "BARE"}, {"repoPaths", json::array()}}).at("id");
  // With the setting filled in, the refusal cannot come from a missing GitHub repository.
  driver_.ok("set_github_repo", {{"projectId", empty_project}, {"repo", "acme/web"}});
  // The task is written directly through the store and put in review there, so the state check
  // passes without any worktree being started.
  const auto made = with_project_store(state().db, empty_project, [](ProjectStore& store) -> Result<std::string> {
    const std::string id = CORVANITE_TRY(insert_task(store, Actor::user(), "T", std::nullopt, 1, false));
    CORVANITE_TRY(append_event(store, id, Actor::user(), StateChanged{TaskState::InReview, std::nullopt}, 2));
    return id;
  });
  ASSERT_TRUE(made);
  // Having no repositories is reported ahead of the missing worktree, which is just as true of
  // this task.
  EXPECT_EQ(driver_.error("create_github_pr", {{"projectId", empty_project}, {"taskId", *made}}),
            "this project has no repos to open a PR from");
}

TEST(PullRequestNumber, IsTheLastSegmentOfTheAddressWhenItIsANumber) {
  EXPECT_EQ(pr_number_from_url("https://github.com/acme/web/pull/57"), 57);
  // With no slash the whole text is the last segment. A leading plus or minus sign is accepted, so
  // the result can be negative.
  EXPECT_EQ(pr_number_from_url("+12"), 12);
  EXPECT_EQ(pr_number_from_url("x/-3"), -3);
  // In turn: an empty segment, a digit string with a trailing letter, a sign without digits, and
  // twenty digits that overflow 64 bits. Each gives no number instead of a partial or clamped one.
  for (const char* url : {"https://github.com/acme/web/pull/", "https://x/pull/57a", "x/+", "x/99999999999999999999"}) {
    EXPECT_EQ(pr_number_from_url(url), std::nullopt) << url;
  }
}

}  // namespace
}  // namespace corvanite::testing
