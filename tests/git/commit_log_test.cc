#include "git/commit_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/git_runner.h"
#include "git/task_review.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kCafe = "caf\xC3\xA9 notes.md";

class CommitLogTest : public testing::TaskGitTest {
 protected:
  fs::path repo_ = add_repository("app");
  fs::path tree_ = worktree(repo_);
  WorktreeRecord at_ = opened(repo_);
};

TEST_F(CommitLogTest, BranchCommitsAreNewestFirstWithEveryField) {
  RepoCommits none = list_branch_commits(at_, "app", branch_, "main");
  EXPECT_EQ(none, (RepoCommits{"app", branch_, "main", {}, false}));

  const std::string first = commit_file(tree_, "a.txt", "a", "first change");
  const std::string second = commit_file(tree_, "b.txt", "b", "second change");
  commit_file(repo_, "main.txt", "m", "main moved on");  // not on the branch
  testing::write_file(tree_ / "untracked.txt", "new");

  const RepoCommits listed = list_branch_commits(at_, "app", branch_, "main");
  ASSERT_EQ(listed.commits.size(), 2u);
  EXPECT_EQ(listed.commits[0].sha, second);
  EXPECT_EQ(listed.commits[1].sha, first);
  const Commit& top = listed.commits[0];
  EXPECT_EQ(top.short_sha, git(tree_, {"rev-parse", "--short", "HEAD"}));
  EXPECT_EQ(top.subject, "second change");
  EXPECT_EQ(top.author, "Corvanite Test");
  EXPECT_EQ(top.date, git(tree_, {"log", "-1", "--format=%aI"}));
  EXPECT_THAT(top.relative_date, HasSubstr("ago"));
  // An untracked file is not a commit, but it is uncommitted work.
  EXPECT_TRUE(listed.has_uncommitted);
}

TEST_F(CommitLogTest, WorktreeChangesCoverCommittedAndUncommittedTrackedFiles) {
  commit_file(repo_, "old name.txt", "one\ntwo\nthree\nfour\n", "add file to rename");
  commit_file(repo_, "gone.txt", "bye\n", "add file to delete");
  git(tree_, {"rebase", "--quiet", "main"});

  git(tree_, {"mv", "old name.txt", "new name.txt"});
  git(tree_, {"rm", "--quiet", "gone.txt"});
  git(tree_, {"commit", "--quiet", "-m", "rename and delete"});
  commit_file(tree_, kCafe, "\xC3\xA9t\xC3\xA9\n", "non-ascii path");
  commit_file(tree_, "a*.txt", "star\n", "a name with a wildcard");
  commit_file(tree_, "abc.txt", "abc\n", "a name the wildcard matches");
  testing::write_file(tree_ / "README.md", "edited\n");   // uncommitted
  testing::write_file(tree_ / "untracked.txt", "new\n");  // not listed

  const auto review = worktree_changes(at_, "app", branch_, "main");
  ASSERT_TRUE(review) << review.error().message();
  EXPECT_TRUE(review->has_changes);
  EXPECT_THAT(review->files,
              ElementsAre(Field(&FileChange::path, "README.md"), Field(&FileChange::path, "a*.txt"),
                          Field(&FileChange::path, "abc.txt"), Field(&FileChange::path, kCafe),
                          Field(&FileChange::path, "gone.txt"),
                          Field(&FileChange::path, "new name.txt")));
  const auto by_path = [&](const std::string& path) {
    return *std::ranges::find(review->files, path, &FileChange::path);
  };
  EXPECT_EQ(by_path("README.md").status, "M");
  EXPECT_THAT(by_path("README.md").diff, HasSubstr("+edited"));
  EXPECT_EQ(by_path("gone.txt").status, "D");
  EXPECT_THAT(by_path("gone.txt").diff, HasSubstr("-bye"));
  // A rename is listed once, under its new path, with a diff that names both.
  EXPECT_EQ(by_path("new name.txt").status, "R");
  EXPECT_THAT(by_path("new name.txt").diff, HasSubstr("rename from old name.txt"));
  EXPECT_THAT(by_path("new name.txt").diff, HasSubstr("rename to new name.txt"));
  EXPECT_EQ(by_path(kCafe).status, "A");
  EXPECT_THAT(by_path(kCafe).diff, HasSubstr("+++ b/" + kCafe));
  // Paths are literal: "a*.txt" does not pull in abc.txt.
  EXPECT_THAT(by_path("a*.txt").diff, ::testing::Not(HasSubstr("abc.txt")));
}

// Each file's diff as git prints it for that file alone: the listing, then one diff
// per path (both paths of a rename), trimmed. What the review must give, however it
// asks git.
std::vector<FileChange> diffs_file_by_file(const GitPlace& folder, const std::vector<std::string>& revisions) {
  std::vector<std::string> listing_args = {"diff", "--name-status", "-z"};
  listing_args.insert(listing_args.end(), revisions.begin(), revisions.end());
  const std::string listing = *run_git(folder, listing_args, {.trim_output = false});
  std::vector<std::string> tokens;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t end = listing.find('\0', at);
    tokens.push_back(listing.substr(at, end - at));
    at = end + 1;
  }
  std::vector<FileChange> files;
  for (std::size_t i = 0; i < tokens.size();) {
    const std::string status = tokens[i++];
    std::vector<std::string> paths = {tokens[i++]};
    if (status[0] == 'R' || status[0] == 'C') paths.push_back(tokens[i++]);
    std::vector<std::string> diff = {"-c", "core.quotePath=false", "diff", "--no-color", "--no-ext-diff", "--end-of-options"};
    diff.insert(diff.end(), revisions.begin(), revisions.end());
    diff.push_back("--");
    diff.insert(diff.end(), paths.begin(), paths.end());
    files.push_back({paths.back(), status.substr(0, 1), run_git(folder, diff, {.literal_pathspecs = true}).value_or("")});
  }
  return files;
}

// Every kind of change in one branch: the review's diffs, taken from one git call
// and split by file, are those git prints for each file alone.
TEST_F(CommitLogTest, EachFilesDiffIsWhatGitPrintsForThatFileAlone) {
  commit_file(repo_, "modified.txt", "one\ntwo\n", "base files");
  commit_file(repo_, "deleted.txt", "gone\n", "base files");
  commit_file(repo_, "renamed from.txt", "1\n2\n3\n4\n5\n6\n", "base files");
  commit_file(repo_, "mode.sh", "echo hi\n", "base files");
  commit_file(repo_, "becomes a link.txt", "text\n", "base files");
  commit_file(repo_, "binary.bin", std::string("\0\1\2bin", 6), "base files");
  commit_file(repo_, "trailing.txt", "start\n", "base files");
  git(tree_, {"rebase", "--quiet", "main"});

  testing::write_file(tree_ / "modified.txt", "one\r\nTWO\n");
  git(tree_, {"rm", "--quiet", "deleted.txt"});
  git(tree_, {"mv", "renamed from.txt", "renamed to.txt"});
  testing::write_file(tree_ / "renamed to.txt", "1\n2\n3\n4\n5\n6\nseven\n");
  fs::permissions(tree_ / "mode.sh", fs::perms::owner_exec, fs::perm_options::add);
  fs::remove(tree_ / "becomes a link.txt");
  fs::create_symlink("modified.txt", tree_ / "becomes a link.txt");
  testing::write_file(tree_ / "binary.bin", std::string("\0\3bin", 5));
  testing::write_file(tree_ / "trailing.txt", "start\nend with blanks   \n");
  testing::write_file(tree_ / "tab\tquote\"back\\slash \xC3\xA9.txt", "odd name\n");
  testing::write_file(tree_ / "patch.diff", "diff --git a/x b/x\n--- a/x\n+++ b/x\n* Unmerged path x\n");
  testing::write_file(tree_ / "no newline.txt", "last line");
  git(tree_, {"add", "--all"});
  git(tree_, {"commit", "--quiet", "-m", "every kind of change"});
  const std::string sha = git(tree_, {"rev-parse", "HEAD"});
  testing::write_file(tree_ / "modified.txt", "uncommitted\n");
  git(tree_, {"add", "modified.txt"});
  testing::write_file(tree_ / "trailing.txt", "start\n\t\n");

  const auto review = worktree_changes(at_, "app", branch_, "main");
  ASSERT_TRUE(review) << review.error().message();
  EXPECT_EQ(review->files, diffs_file_by_file(at_, {git(tree_, {"merge-base", "main", "HEAD"})}));
  EXPECT_EQ(review->files.size(), 10u);
  const auto commit = commit_changes(at_, sha);
  ASSERT_TRUE(commit) << commit.error().message();
  EXPECT_EQ(*commit, diffs_file_by_file(at_, {sha + "^", sha}));
  EXPECT_THAT(*commit, ::testing::Contains(Field(&FileChange::status, "T")));
}

// The user's diff.submodule (here "log", whose form has no diff header to split the
// patch at) does not change how a submodule's change reads: its two commit ids.
TEST_F(CommitLogTest, ASubmodulesChangeReadsAsItsTwoCommitsWhateverTheUsersSubmoduleDiff) {
  const fs::path library = testing::make_repository(env_.root() / "library");
  git(tree_, {"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", library.string(), "lib"});
  commit_file(tree_, "before.txt", "before\n", "add the library");
  commit_file(library, "more.txt", "more\n", "library work");
  git(tree_ / "lib", {"-c", "protocol.file.allow=always", "pull", "--quiet", "origin", "main"});
  git(tree_, {"add", "lib"});
  testing::write_file(tree_ / "after.txt", "after\n");
  git(tree_, {"add", "after.txt"});
  git(tree_, {"commit", "--quiet", "-m", "move the library on"});
  git(repo_, {"config", "diff.submodule", "log"});
  const std::string sha = git(tree_, {"rev-parse", "HEAD"});

  const auto commit = commit_changes(at_, sha);
  ASSERT_TRUE(commit) << commit.error().message();
  EXPECT_EQ(*commit, diffs_file_by_file(at_, {sha + "^", sha}));
  ASSERT_EQ(commit->size(), 2u);
  EXPECT_THAT((*commit)[1].diff, ::testing::StartsWith("diff --git a/lib b/lib"));
  EXPECT_THAT((*commit)[1].diff, ::testing::HasSubstr("+Subproject commit "));
}

TEST_F(CommitLogTest, WorktreeChangesOfACleanBranchAreEmptyAndAFailingListingIsAnError) {
  const auto clean = worktree_changes(at_, "app", branch_, "main");
  ASSERT_TRUE(clean);
  EXPECT_FALSE(clean->has_changes);
  EXPECT_THAT(clean->files, IsEmpty());

  const fs::path plain = env_.root() / "plain";
  fs::create_directories(plain);
  const auto failed = worktree_changes(plain, "plain", branch_, "main");
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), ::testing::StartsWith("git diff --name-status"));
}

TEST_F(CommitLogTest, CommitChangesDiffTheRootCommitAgainstTheEmptyTree) {
  const std::string root = git(repo_, {"rev-list", "--max-parents=0", "HEAD"});
  const auto changes = commit_changes(at_, root);
  ASSERT_TRUE(changes) << changes.error().message();
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].path, "README.md");
  EXPECT_EQ((*changes)[0].status, "A");
  EXPECT_THAT((*changes)[0].diff, HasSubstr("+hello"));
}

TEST_F(CommitLogTest, CommitChangesListARenameUnderItsNewPath) {
  commit_file(tree_, "before.txt", "1\n2\n3\n4\n5\n", "add");
  git(tree_, {"mv", "before.txt", kCafe});
  git(tree_, {"commit", "--quiet", "-m", "rename"});
  const std::string sha = git(tree_, {"rev-parse", "HEAD"});

  const auto changes = commit_changes(at_, sha.substr(0, 12));
  ASSERT_TRUE(changes) << changes.error().message();
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].path, kCafe);
  EXPECT_EQ((*changes)[0].status, "R");
  EXPECT_THAT((*changes)[0].diff, HasSubstr("rename from before.txt"));
}

TEST_F(CommitLogTest, ARevisionThatIsNoCommitIdNeverReachesGit) {
  for (const std::string sha : {"--output=/tmp/x", "-p", "HEAD", "main~1", "abc"}) {
    const auto refused = commit_changes(at_, sha);
    ASSERT_FALSE(refused) << sha;
    EXPECT_EQ(refused.error().message(), "invalid commit id: " + sha);
  }
  // A well-formed id git does not know: diffed against the empty tree, which fails.
  const auto unknown = commit_changes(at_, std::string(40, 'a'));
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().message(), ::testing::StartsWith("git diff --name-status"));
}

TEST_F(CommitLogTest, CommitsWithFilesAreOldestFirstWithTheirPathsAndTimes) {
  EXPECT_THAT(commits_with_files(at_, "app", "main"), IsEmpty());
  const std::string first = commit_file(tree_, kCafe, "x", "first");
  git(tree_, {"mv", kCafe, "moved.md"});
  testing::write_file(tree_ / " spaced .txt", "y");
  git(tree_, {"add", "--all"});
  git(tree_, {"commit", "--quiet", "-m", "second"});
  const std::string second = git(tree_, {"rev-parse", "HEAD"});

  const auto commits = commits_with_files(at_, "app", "main");
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0].sha, first);
  EXPECT_EQ(commits[0].repo, "app");
  EXPECT_EQ(commits[0].message, "first");
  EXPECT_EQ(commits[0].author, "Corvanite Test");
  EXPECT_THAT(commits[0].files, ElementsAre(kCafe));
  EXPECT_EQ(commits[0].committed_at, std::stoll(git(tree_, {"log", "-1", "--format=%ct", first})) * 1000);
  EXPECT_EQ(commits[1].sha, second);
  EXPECT_EQ(commits[1].short_sha, git(tree_, {"rev-parse", "--short", "HEAD"}));
  EXPECT_THAT(commits[1].files, ElementsAre(" spaced .txt", "moved.md"));
}

// The files of every commit come from one log; they must be what `git show` lists for
// each commit alone, merges (their combined diff) and commits without files included.
TEST_F(CommitLogTest, TheFilesOfEachCommitAreThoseGitShowsForIt) {
  commit_file(tree_, "shared.txt", "one\n", "on the branch");
  git(tree_, {"checkout", "--quiet", "-b", "side"});
  commit_file(tree_, "shared.txt", "side\n", "side edit");
  commit_file(tree_, "side only.txt", "s\n", "side file");
  git(tree_, {"checkout", "--quiet", branch_});
  commit_file(tree_, "shared.txt", "branch\n", "branch edit");
  (void)run_git(at_, {"merge", "--quiet", "--no-edit", "side"});  // conflicts in shared.txt
  testing::write_file(tree_ / "shared.txt", "resolved\n");
  testing::write_file(tree_ / "evil.txt", "only in the merge\n");
  git(tree_, {"add", "--all"});
  git(tree_, {"commit", "--quiet", "--no-edit"});
  git(tree_, {"commit", "--quiet", "--allow-empty", "-m", "nothing"});
  commit_file(tree_, "0123456789abcdef0123456789abcdef01234567", "hex\n", "a path that looks like a commit id");

  const auto commits = commits_with_files(at_, "app", "main");
  ASSERT_EQ(commits.size(), 7u);
  for (const CommitRecord& commit : commits) {
    SCOPED_TRACE(commit.message);
    std::vector<std::string> shown;
    const std::string listing =
        *run_git(at_, {"show", "--no-color", "--name-only", "-z", "--pretty=format:", commit.sha}, {.trim_output = false});
    for (std::size_t at = 0; at < listing.size();) {
      const std::size_t end = listing.find('\0', at);
      if (end > at) shown.push_back(listing.substr(at, end - at));
      at = end + 1;
    }
    EXPECT_EQ(commit.files, shown);
  }
  const auto by_message = [&](const std::string& message) {
    return *std::ranges::find(commits, message, &CommitRecord::message);
  };
  EXPECT_THAT(by_message("Merge branch 'side' into " + branch_).files, ElementsAre("evil.txt", "shared.txt"));
  EXPECT_THAT(by_message("nothing").files, IsEmpty());
}

TEST_F(CommitLogTest, ReviewOfATaskSkipsRepositoriesWithoutAWorktree) {
  const fs::path api = add_repository("api");
  const fs::path never_started = testing::make_repository(env_.root() / "docs");
  repos_.push_back(never_started.string());
  commit_file(worktree(api), "api.txt", "x", "api work");

  const auto reviews = review_task_worktrees(repos_, workspace_, branch_);
  ASSERT_TRUE(reviews);
  ASSERT_EQ(reviews->size(), 2u);
  EXPECT_EQ((*reviews)[0].repo, "app");
  EXPECT_FALSE((*reviews)[0].has_changes);
  EXPECT_EQ((*reviews)[1].repo, "api");
  EXPECT_TRUE((*reviews)[1].has_changes);

  const auto lists = list_task_commits(repos_, workspace_, branch_);
  ASSERT_TRUE(lists) << lists.error().message();
  ASSERT_EQ(lists->size(), 2u);
  EXPECT_THAT((*lists)[1].commits, ::testing::SizeIs(1));
  EXPECT_EQ((*lists)[1].base, "main");

  EXPECT_EQ(task_has_work(repos_, workspace_), true);
  EXPECT_THAT(task_commit_records(repos_, workspace_),
              ElementsAre(Field(&CommitRecord::repo, "api")));
  EXPECT_EQ(task_has_work(repos_, env_.root() / "no-workspace"), false);
}

TEST_F(CommitLogTest, CommitDiffOfATaskFindsTheRepositoryByItsExactFolderName) {
  const fs::path upper = add_repository("App");
  const std::string sha = commit_file(worktree(upper), "upper.txt", "x", "in App");
  const fs::path docs = testing::make_repository(env_.root() / "docs");
  repos_.push_back(docs.string());

  const auto diff = task_commit_diff(repos_, workspace_, "App", sha);
  ASSERT_TRUE(diff) << diff.error().message();
  EXPECT_THAT(*diff, ElementsAre(Field(&FileChange::path, "upper.txt")));
  // The same commit is unknown in the worktree of "app".
  EXPECT_FALSE(task_commit_diff(repos_, workspace_, "app", sha));

  EXPECT_EQ(task_commit_diff(repos_, workspace_, "APP", sha).error().message(),
            "repo APP not part of this project");
  EXPECT_EQ(task_commit_diff(repos_, workspace_, "docs", sha).error().message(),
            "worktree for docs not found");
  EXPECT_EQ(task_commit_diff(repos_, workspace_, "App", "--stat").error().message(),
            "invalid commit id: --stat");
}

TEST(ReviewRecordsJson, KeepsTheDeclaredKeyOrder) {
  const std::vector<RepoReview> reviews = {
      {"app", "b", "main", true, {{"x.txt", "M", "diff"}}, {{"app/lib/.git", "a repository", "/kept"}}, 1}};
  EXPECT_EQ(to_json_text(reviews),
            R"([{"repo":"app","branch":"b","base":"main","hasChanges":true,)"
            R"("files":[{"path":"x.txt","status":"M","diff":"diff"}],)"
            R"("putAside":[{"path":"app/lib/.git","what":"a repository","storedAt":"/kept"}],"putAsideCount":1}])");
  const std::vector<RepoCommits> commits = {
      {"app", "b", "main", {{"s", "h", "subj", "me", "2024", "now"}}, false}};
  EXPECT_EQ(to_json_text(commits),
            R"([{"repo":"app","branch":"b","base":"main","commits":[{"sha":"s","shortSha":"h",)"
            R"("subject":"subj","author":"me","date":"2024","relativeDate":"now"}],)"
            R"("hasUncommitted":false}])");
  EXPECT_EQ(to_json_text(std::vector<FileChange>{}), "[]");
}

}  // namespace
}  // namespace corvanite
