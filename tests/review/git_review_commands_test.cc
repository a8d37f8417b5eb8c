// The review commands through the dispatcher, on real repositories and worktrees:
// which repositories are listed and in what order, one commit's changes with the
// errors of its arguments, whether there is any work, and the two review edits.
#include <gmock/gmock.h>

#include "git_commands_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using ReviewCommands = GitCommandsTest;

TEST_F(ReviewCommands, ListTheWorktreesThatExistInTheProjectsOrder) {
  const fs::path app = add_repository("app");
  const fs::path api = add_repository("api");
  const fs::path web = add_repository("web");
  create_project();
  const std::string task_id = create_task("Review me");
  start_worktrees(task_id);
  git(web, {"worktree", "remove", worktree(task_id, web).string()});
  const std::string sha = commit_file(worktree(task_id, app), "src/é.txt", "x\n", "add a file");
  write_file(worktree(task_id, api) / "README.md", "edited\n");  // uncommitted only

  const json review = driver_.ok("get_review", ids(task_id));
  ASSERT_EQ(review.size(), 2u) << "web has no worktree folder";
  EXPECT_EQ(review[0].at("repo"), "app");
  EXPECT_EQ(review[0].at("branch"), branch(task_id));
  EXPECT_EQ(review[0].at("base"), "main");
  EXPECT_EQ(review[0].at("files")[0].at("path"), "src/é.txt");
  EXPECT_EQ(review[1].at("repo"), "api");
  EXPECT_EQ(review[1].at("files")[0].at("status"), "M");

  const json commits = driver_.ok("list_commits", ids(task_id));
  ASSERT_EQ(commits.size(), 2u);
  ASSERT_EQ(commits[0].at("commits").size(), 1u);
  EXPECT_EQ(commits[0].at("commits")[0].at("sha"), sha);
  EXPECT_EQ(commits[1].at("commits"), json::array());
  EXPECT_EQ(commits[1].at("hasUncommitted"), true);

  json args = ids(task_id);
  args["repo"] = "app";
  args["sha"] = sha;
  const json diff = driver_.ok("commit_diff", args);
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_EQ(diff[0].at("status"), "A");
  EXPECT_THAT(diff[0].at("diff").get<std::string>(), HasSubstr("+x"));
  EXPECT_TRUE(driver_.ok("branch_has_commits", ids(task_id)).get<bool>());

  // The arguments of commit_diff, refused with their texts as sent.
  const struct {
    std::string repo, sha, error;
  } refusals[] = {
      {"app", "--output=/tmp/x", "invalid commit id: --output=/tmp/x"},
      {"App", sha, "repo App not part of this project"},  // case counts
      {"web", sha, "worktree for web not found"},
  };
  for (const auto& refusal : refusals) {
    args["repo"] = refusal.repo;
    args["sha"] = refusal.sha;
    EXPECT_EQ(driver_.error("commit_diff", args), refusal.error);
  }
}

TEST_F(ReviewCommands, NothingToReviewIsNoError) {
  create_project();  // no repositories
  const std::string task_id = create_task();
  EXPECT_EQ(driver_.ok("get_review", ids(task_id)), json::array());
  EXPECT_EQ(driver_.ok("list_commits", ids(task_id)), json::array());
  EXPECT_FALSE(driver_.ok("branch_has_commits", ids(task_id)).get<bool>());
  json args = ids(task_id);
  args["repo"] = "app";
  args["sha"] = "abcd";
  EXPECT_EQ(driver_.error("commit_diff", args), "repo app not part of this project");

  // An unknown task: the commands that read it say so, the others find no worktree.
  const json unknown = {{"projectId", project_id_}, {"taskId", "no-such-task"}};
  EXPECT_EQ(driver_.error("get_review", unknown), "task not found: no-such-task");
  EXPECT_EQ(driver_.error("list_commits", unknown), "task not found: no-such-task");
  EXPECT_FALSE(driver_.ok("branch_has_commits", unknown).get<bool>());
  EXPECT_EQ(driver_.error("get_review", {{"projectId", "nope"}, {"taskId", task_id}}),
            "project not found: nope");
  // A task id is joined into a path only when it is one plain component.
  EXPECT_THAT(driver_.error("branch_has_commits", {{"projectId", project_id_}, {"taskId", "../x"}}),
              HasSubstr("invalid identifier for a path"));
}

TEST_F(ReviewCommands, BranchHasCommitsCountsCommitsOrUncommittedEdits) {
  const fs::path app = add_repository("app");
  const fs::path api = add_local_repository("api");
  create_project();
  const std::string clean = create_task("clean");
  start_worktrees(clean);
  EXPECT_FALSE(driver_.ok("branch_has_commits", ids(clean)).get<bool>());

  const std::string edited = create_task("edited");
  start_worktrees(edited);
  write_file(worktree(edited, api) / "new.txt", "untracked\n");
  EXPECT_TRUE(driver_.ok("branch_has_commits", ids(edited)).get<bool>());

  const std::string committed = create_task("committed");
  start_worktrees(committed);
  commit_file(worktree(committed, app), "a.txt", "a", "work");
  EXPECT_TRUE(driver_.ok("branch_has_commits", ids(committed)).get<bool>());
}

TEST_F(ReviewCommands, ReviewEditsAppendOneUserEventAndAnswerTheTask) {
  create_project();
  const std::string task_id = create_task();
  append(task_id, StateChanged{TaskState::Done, std::nullopt});

  json args = ids(task_id);
  args["body"] = "rename this";
  const json plain = driver_.ok("add_review_comment", args);
  EXPECT_EQ(plain.at("id"), task_id);
  args["line"] = 12;  // a line without a file is kept alone
  driver_.ok("add_review_comment", args);
  args["file"] = "src/main.cc";
  driver_.ok("add_review_comment", args);

  const json changed = driver_.ok("request_changes", ids(task_id));
  EXPECT_EQ(changed.at("state"), "changes_requested");
  EXPECT_EQ(changed.at("attentionReason"), nullptr);

  const auto all = events(task_id);
  ASSERT_EQ(all.size(), 6u);
  std::vector<json> added;
  for (std::size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(all[i].actor, Actor::user());
    json payload = json::parse(event_payload_to_json(all[i].payload));
    EXPECT_EQ(payload.at("commentId").get<std::string>().size(), 36u);
    payload.erase("commentId");
    added.push_back(payload);
  }
  EXPECT_THAT(added, ElementsAre(
      json{{"type", "review_comment_added"}, {"body", "rename this"}, {"file", nullptr}, {"line", nullptr}},
      json{{"type", "review_comment_added"}, {"body", "rename this"}, {"file", nullptr}, {"line", 12}},
      json{{"type", "review_comment_added"}, {"body", "rename this"}, {"file", "src/main.cc"}, {"line", 12}}));
  EXPECT_EQ(event_payload_to_json(all[5].payload), R"({"type":"state_changed","state":"changes_requested"})");

  EXPECT_EQ(driver_.error("request_changes", {{"projectId", project_id_}, {"taskId", "no-such-task"}}),
            "task not found: no-such-task");
}

}  // namespace
}  // namespace corvanite::testing
