// What the program reads from git is the same whatever the user's own git
// configuration says: each setting below, put in the user's global configuration,
// leaves the commit lists, the commit records of an ended session, the uncommitted
// flag and the diffs as they are without it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "git/commit_log.h"
#include "git/repo_queries.h"
#include "git/task_review.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;

// Everything the review, the session end and the merge read of one task worktree.
struct ReadAnswers {
  std::vector<RepoCommits> commits;
  std::vector<CommitRecord> records;
  bool uncommitted = false;
  std::vector<RepoReview> review;
  std::vector<FileChange> last_commit;
};

class UserGitConfigTest : public testing::TaskGitTest {
 protected:
  void SetUp() override {
    // Fixed dates, so that the relative dates do not move between two readings.
    env_.set("GIT_AUTHOR_DATE", "2021-03-04T05:06:07Z");
    env_.set("GIT_COMMITTER_DATE", "2021-03-04T05:06:07Z");
    const fs::path key = env_.home() / "signing_key";
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + key.string() + "' >/dev/null").c_str()), 0);
    // Two signed commits on the task branch, one with a name git would quote.
    for (const auto& [path, message] : {std::pair{"signed.txt", "signed change"},
                                        std::pair{"caf\xC3\xA9 notes.md", "unicode name"}}) {
      testing::write_file(tree_ / path, std::string(message) + "\nline two\n");
      git(tree_, {"add", "--", path});
      git(tree_, {"-c", "gpg.format=ssh", "-c", "user.signingKey=" + key.string(), "commit", "--quiet", "-S",
                  "-m", message});
    }
    // The only uncommitted work: a new file nobody added.
    testing::write_file(tree_ / "untracked" / "new.txt", "new\n");
  }

  ReadAnswers read() {
    ReadAnswers answers;
    answers.commits = list_task_commits(repos_, workspace_, branch_).value_or(std::vector<RepoCommits>{});
    answers.records = task_commit_records(repos_, workspace_);
    answers.uncommitted = has_uncommitted_changes(at_);
    auto review = review_task_worktrees(repos_, workspace_, branch_);
    if (review) answers.review = *review;
    auto last = commit_changes(at_, git(tree_, {"rev-parse", "HEAD"}));
    if (last) answers.last_commit = *last;
    return answers;
  }

  fs::path repo_ = add_repository("app");
  fs::path tree_ = worktree(repo_);
  WorktreeRecord at_ = opened(repo_);
};

TEST_F(UserGitConfigTest, UserSettingsDoNotChangeWhatIsRead) {
  const ReadAnswers plain = read();
  ASSERT_EQ(plain.commits.size(), 1u);
  ASSERT_EQ(plain.commits[0].commits.size(), 2u);
  ASSERT_EQ(plain.records.size(), 2u);
  EXPECT_EQ(plain.records[1].files, std::vector<std::string>{"caf\xC3\xA9 notes.md"});
  EXPECT_TRUE(plain.uncommitted);
  ASSERT_EQ(plain.review.size(), 1u);
  ASSERT_EQ(plain.last_commit.size(), 1u);
  EXPECT_NE(plain.last_commit[0].diff.find("+++ b/caf\xC3\xA9 notes.md"), std::string::npos);

  const std::string global_config = testing::read_file(env_.home() / ".gitconfig");
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"log.showSignature", "true"},   {"status.showUntrackedFiles", "no"},
      {"diff.noprefix", "true"},       {"color.ui", "always"},
      {"core.quotepath", "true"},      {"core.quotepath", "false"},
      {"diff.mnemonicPrefix", "true"}, {"core.abbrev", "12"},
      {"format.pretty", "oneline"},    {"log.decorate", "full"},
      {"status.short", "true"},        {"diff.external", "/bin/false"},
      {"color.diff", "always"},
  };
  for (const auto& [name, value] : settings) {
    SCOPED_TRACE(name + "=" + value);
    git(env_.root(), {"config", "--global", name, value});
    const ReadAnswers configured = read();
    EXPECT_TRUE(configured.commits == plain.commits) << "list of commits";
    EXPECT_TRUE(configured.records == plain.records) << "commit records";
    EXPECT_EQ(configured.uncommitted, plain.uncommitted) << "uncommitted work";
    EXPECT_TRUE(configured.review == plain.review) << "changes under review";
    EXPECT_TRUE(configured.last_commit == plain.last_commit) << "changes of one commit";
    testing::write_file(env_.home() / ".gitconfig", global_config);
  }
}

}  // namespace
}  // namespace corvanite
