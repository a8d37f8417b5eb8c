#include "git/git_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/commit_id.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"
#include "util/error_text.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class GitRunnerTest : public ::testing::Test {
 protected:
  testing::TestEnvironment env_;
  fs::path repo_ = testing::make_repository(env_.root() / "repo");
};

TEST_F(GitRunnerTest, ReturnsTrimmedOutputAsValidUtf8) {
  EXPECT_EQ(run_git(repo_, {"config", "corvanite.value", "  padded value \n"}), "");
  EXPECT_EQ(run_git(repo_, {"config", "corvanite.value"}), "padded value");

  ASSERT_TRUE(run_git(repo_, {"config", "corvanite.bytes", "a\xFF" "b"}));
  EXPECT_EQ(run_git(repo_, {"config", "corvanite.bytes"}), "a\xEF\xBF\xBD" "b");

  EXPECT_EQ(run_git(repo_, {"config", "corvanite.value"}, {.trim_output = false}),
            "  padded value \n\n");
}

TEST_F(GitRunnerTest, FailureNamesOnlyTheCallersArgumentsAndGitsMessage) {
  const fs::path plain = env_.root() / "not-a-repo";
  fs::create_directories(plain);
  const auto result = run_git(plain, {"status", "--porcelain"});
  ASSERT_FALSE(result);
  const std::string message = result.error().message();
  EXPECT_THAT(message, StartsWith("git status --porcelain failed: "));
  EXPECT_THAT(message, HasSubstr("not a git repository"));
  EXPECT_THAT(message, Not(HasSubstr("-C")));
  EXPECT_THAT(message, Not(HasSubstr(plain.string())));

  // A quiet failure ends right after "failed: ".
  EXPECT_EQ(run_git(repo_, {"rev-parse", "--verify", "--quiet", "nosuch"}).error().message(),
            "git rev-parse --verify --quiet nosuch failed: ");
}

TEST_F(GitRunnerTest, AFailingGitsGreatStandardErrorIsCutToItsStartAndEndWithHowMuchLayBetween) {
  // An alias stands in for a git step that writes 48 MB on standard error and fails.
  const auto result = run_git(
      repo_, {"-c", "alias.flood=!head -c 50331648 /dev/zero | tr '\\0' e >&2; echo 'fatal: the end' >&2; exit 1", "flood"});
  ASSERT_FALSE(result);
  const std::string half(kErrorTextBytes / 2, 'e');
  EXPECT_THAT(result.error().message(), ::testing::EndsWith(" flood failed: " + half + "\u2026 (50,327,567 bytes left out) \u2026" +
                                                           half.substr(15) + "fatal: the end"));
}

TEST_F(GitRunnerTest, MissingGitIsAnIoError) {
  env_.env().set("PATH", env_.bin_dir().string());
  const auto result = run_git(repo_, {"status"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), Error::Kind::Io);
  EXPECT_EQ(result.error().message(), "io error: No such file or directory");
}

TEST_F(GitRunnerTest, GitNeverPromptsAndReadsNoInput) {
  // An alias shows the environment and standard input that git hands on.
  EXPECT_EQ(run_git(repo_, {"-c", "alias.prompt=!printenv GIT_TERMINAL_PROMPT", "prompt"}), "0");
  EXPECT_EQ(run_git(repo_, {"-c", "alias.input=!cat", "input"}), "");
}

TEST_F(GitRunnerTest, AGitThatOutlivesItsTimeLimitFailsNamingTheStepAndLeavesTheRepositoryAsGitLeftIt) {
  // A post-checkout hook, installed for every repository of the user, that sleeps for a minute.
  const fs::path hooks = env_.root() / "hooks";
  fs::create_directories(hooks);
  testing::write_file(hooks / "post-checkout", "#!/bin/sh\ni=0\nwhile [ $i -lt 60 ]; do sleep 1; i=$((i+1)); done\n");
  fs::permissions(hooks / "post-checkout", fs::perms::owner_all);
  testing::git(repo_, {"config", "--global", "core.hooksPath", hooks.string()});

  const auto switched = run_git(repo_, {"switch", "--quiet", "-c", "topic"}, {.time_limit = std::chrono::seconds(1)});
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().message(), "git switch --quiet -c topic failed: timed out after 1 second");
  // The hook runs once the checkout is done; nothing is undone after the kill.
  EXPECT_EQ(testing::git(repo_, {"symbolic-ref", "--short", "HEAD"}), "topic");
}

TEST_F(GitRunnerTest, LiteralPathspecsMatchOnlyTheNamedPath) {
  testing::commit_file(repo_, "abc.txt", "x", "add abc");
  for (const std::string magic : {"a*", ":(glob)*.txt", ":!README.md"}) {
    const std::vector<std::string> args = {"ls-files", "--error-unmatch", "--", magic};
    EXPECT_TRUE(run_git(repo_, args)) << magic;  // magic matches without the option
    EXPECT_FALSE(run_git(repo_, args, {.literal_pathspecs = true})) << magic;
  }
  EXPECT_EQ(run_git(repo_, {"ls-files", "--error-unmatch", "--", "abc.txt"},
                    {.literal_pathspecs = true}),
            "abc.txt");
}

TEST_F(GitRunnerTest, CredentialsInRemoteUrlsNeverReachTheMessage) {
  testing::install_fake_program(env_.bin_dir(), "git-remote-echo");
  const std::string url = "echo://corvanite-user:s3cr3t-token@example.invalid/repo.git";
  testing::git(repo_, {"remote", "add", "origin", url});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"fetch", "--quiet"}, {"push", "origin", "main"},
        {"ls-remote", url}}) {
    const auto result = run_git(repo_, args);
    ASSERT_FALSE(result) << args.front();
    const std::string message = result.error().message();
    EXPECT_THAT(message, HasSubstr("echo://example.invalid/repo.git")) << message;
    EXPECT_THAT(message, Not(HasSubstr("s3cr3t"))) << message;
    EXPECT_THAT(message, Not(HasSubstr("corvanite-user"))) << message;
  }
}

TEST(RedactUrlCredentials, RemovesUserInformationFromEveryUrl) {
  struct Case {
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {"fatal: 'https://user:tok@github.com/o/r.git' not found",
       "fatal: 'https://github.com/o/r.git' not found"},
      {"https://x-access-token:ghp_abc@github.com and ssh://git@host:22/p",
       "https://github.com and ssh://host:22/p"},
      {"https://tok@host", "https://host"},
      {"https://user:p@ss@host/x", "https://host/x"},
      {"no url here, mail@example.com", "no url here, mail@example.com"},
      {"https://host/path@not-userinfo", "https://host/path@not-userinfo"},
      {"git@github.com:o/r.git", "git@github.com:o/r.git"},
      {"://user@host", "://user@host"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url_credentials(c.text), c.redacted) << c.text;
}

TEST(ValidateCommitId, AcceptsOnlyFourToSixtyFourHexDigits) {
  for (const std::string& sha :
       std::vector<std::string>{"abcd", "ABCDEF0123", std::string(40, 'a'), std::string(64, 'f')}) {
    EXPECT_TRUE(validate_commit_id(sha)) << sha;
  }
  for (const std::string& sha : std::vector<std::string>{"", "abc", std::string(65, 'a'), "--output=x", "-p",
                                                         "HEAD", "abcd^", "abcd..ef01", "g123"}) {
    const auto result = validate_commit_id(sha);
    ASSERT_FALSE(result) << sha;
    EXPECT_EQ(result.error().message(), "invalid commit id: " + sha);
  }
}

}  // namespace
}  // namespace corvanite
