/*
 * Checks the read-only questions the program asks of a repository, and its push, against real
 * repositories made afresh for each test. The tests build a state with git itself, then compare
 * the answer with what git reports or with a known value. A folder that holds no repository is put
 * to each of the queries too, and gives the same quiet answer as having nothing to report: "main",
 * false, none or an empty list. Only the push hands back an error, with git's own words in it.
 */
#include "git/repo_queries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class RepoQueriesTest : public ::testing::Test {
 protected:
  // Creating a folder that exists already is no error, so a name can be asked for again within a
  // test.
  fs::path folder(const std::string& name) {
    fs::create_directories(env_.root() / name);
    return env_.root() / name;
  }
  testing::TestEnvironment env_;
};

TEST_F(RepoQueriesTest, BaseBranchFollowsOriginHeadThenTheCurrentBranchThenMain) {
  const auto with_origin = testing::make_repository_with_origin(env_.root(), "origin-main");
  EXPECT_EQ(base_branch(with_origin.repository), "main");

  // The whole name after "origin/", not the part after its last "/".
  const auto release = testing::make_repository_with_origin(env_.root(), "origin-release");
  // The branch has to reach origin first: set-head refuses a name that has no remote-tracking ref.
  git(release.repository, {"push", "--quiet", "origin", "main:release/2.x"});
  git(release.repository, {"remote", "set-head", "origin", "release/2.x"});
  // With "work" checked out, an answer read from the current branch would differ from the one read
  // from origin's HEAD.
  git(release.repository, {"checkout", "--quiet", "-b", "work"});
  EXPECT_EQ(base_branch(release.repository), "release/2.x");

  // No remote HEAD: the checked-out branch.
  const fs::path local = testing::make_repository(folder("local"));
  git(local, {"checkout", "--quiet", "-b", "feature/x"});
  EXPECT_EQ(base_branch(local), "feature/x");

  // Detached as well: "main", whatever the branches are called.
  git(local, {"branch", "-m", "feature/x", "trunk"});
  git(local, {"checkout", "--quiet", "--detach"});
  EXPECT_EQ(base_branch(local), "main");

  // HEAD names develop here, but no commit has been made on it, so the branch does not exist yet
  // and the fallback is given.
  const fs::path empty = folder("empty");
  git(empty, {"init", "--quiet", "--initial-branch=develop"});
  EXPECT_EQ(base_branch(empty), "main");
  EXPECT_EQ(base_branch(folder("plain")), "main");
}

TEST_F(RepoQueriesTest, UncommittedChangesIncludeUntrackedFiles) {
  const fs::path repo = testing::make_repository(folder("repo"));
  EXPECT_FALSE(has_uncommitted_changes(repo));
  testing::write_file(repo / "new.txt", "x");
  EXPECT_TRUE(has_uncommitted_changes(repo));
  // Back to a clean tree, so that the next expectation rests on the edited tracked file alone.
  fs::remove(repo / "new.txt");
  testing::write_file(repo / "README.md", "changed\n");
  EXPECT_TRUE(has_uncommitted_changes(repo));
  EXPECT_FALSE(has_uncommitted_changes(folder("plain")));
}

TEST_F(RepoQueriesTest, CommitsBeyondBase) {
  const fs::path repo = testing::make_repository(folder("repo"));
  git(repo, {"checkout", "--quiet", "-b", "task"});
  EXPECT_FALSE(has_commits_beyond_base(repo, "main"));
  commit_file(repo, "a.txt", "a", "first");
  commit_file(repo, "b.txt", "b", "second");
  EXPECT_TRUE(has_commits_beyond_base(repo, "main"));
  EXPECT_FALSE(has_commits_beyond_base(repo, "task"));
  // An unknown base gives false, just as a base with nothing beyond it does: a caller cannot tell
  // the two apart.
  EXPECT_FALSE(has_commits_beyond_base(repo, "nosuch"));
  // A base that looks like an option stays a revision, which git refuses.
  EXPECT_FALSE(has_commits_beyond_base(repo, "--all"));
  EXPECT_FALSE(has_commits_beyond_base(folder("plain"), "main"));
}

TEST_F(RepoQueriesTest, HeadShaIsNoneWithoutCommits) {
  const fs::path repo = testing::make_repository(folder("repo"));
  const auto sha = head_sha(repo);
  ASSERT_TRUE(sha);
  EXPECT_EQ(*sha, git(repo, {"rev-parse", "HEAD"}));
  EXPECT_EQ(sha->size(), 40u);

  const fs::path empty = folder("empty");
  git(empty, {"init", "--quiet"});
  EXPECT_EQ(head_sha(empty), std::nullopt);
  EXPECT_EQ(head_sha(folder("plain")), std::nullopt);
}

TEST_F(RepoQueriesTest, TrackedFilesComeBackAsTheyAreNamed) {
  const fs::path repo = testing::make_repository(folder("repo"));
  // By default git quotes names with tabs, quotes, newlines or non-ASCII bytes, and a listing read
  // line by line would split "new\nline" in two.
  const std::vector<std::string> names = {" leading space.txt", "caf\xC3\xA9.md", "dir/tab\there",
                                          "quote\"d", "new\nline", "trailing space "};
  for (const auto& name : names) testing::write_file(repo / name, "x");
  git(repo, {"add", "--all"});
  git(repo, {"commit", "--quiet", "-m", "odd names"});
  testing::write_file(repo / "untracked.txt", "x");

  // The order is git's own, by byte value: the space sorts before "R", and capitals before small
  // letters. README.md comes from the repository's first commit, and untracked.txt is absent.
  EXPECT_THAT(list_tracked_files(repo),
              ElementsAre(" leading space.txt", "README.md", "caf\xC3\xA9.md", "dir/tab\there",
                          "new\nline", "quote\"d", "trailing space "));
  EXPECT_TRUE(list_tracked_files(folder("plain")).empty());
}

TEST_F(RepoQueriesTest, PushBranchSetsUpstreamAndReportsGitsError) {
  const auto made = testing::make_repository_with_origin(env_.root(), "app");
  git(made.repository, {"checkout", "--quiet", "-b", "corvanite/app-1-task"});
  const std::string sha = commit_file(made.repository, "a.txt", "a", "work");

  ASSERT_TRUE(push_branch(made.repository, "corvanite/app-1-task"));
  EXPECT_EQ(git(made.origin, {"rev-parse", "corvanite/app-1-task"}), sha);
  EXPECT_EQ(git(made.repository, {"rev-parse", "--abbrev-ref", "@{upstream}"}),
            "origin/corvanite/app-1-task");

  // The error starts with the command as it was run, followed by what git printed.
  const auto missing = push_branch(made.repository, "nosuch");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(),
              StartsWith("git push -u origin --end-of-options nosuch failed: error: src refspec"));

  // A branch that looks like an option is a refspec, never an option of push.
  const auto option_like = push_branch(made.repository, "--delete");
  ASSERT_FALSE(option_like);
  // Git names "--delete" as a source it cannot find, which shows it was read as a refspec.
  EXPECT_THAT(option_like.error().message(), ::testing::HasSubstr("src refspec --delete"));
  EXPECT_TRUE(run_git(made.origin, {"rev-parse", "--verify", "main"}));
}

}  // namespace
}  // namespace corvanite
