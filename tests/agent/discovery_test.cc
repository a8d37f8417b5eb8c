/*
 * Checks how programs are resolved from PATH and the fallback folders, how the login shell's
 * output becomes environment pairs, and how a transcript is found by its session id. The tests run
 * in an isolated home and root, and steer the fake shell and the fake `claude` through FAKE_
 * variables. Some results are kept for the whole process, so the fixture clears them around each
 * test, and a test that changes what a kept lookup should see has to reset in between.
 */
#include "agent/discovery.h"
#include "store/transcript_locator.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Pair;
using testing::install_fake_program;
using testing::write_file;

class DiscoveryTest : public ::testing::Test {
 protected:
  DiscoveryTest() { reset_discovery_caches(); }
  // Runs before env_ is destroyed, so no path into this test's folders stays cached once they are
  // gone.
  ~DiscoveryTest() override { reset_discovery_caches(); }

  // PATH holds only these folders, so nothing of the machine's is found.
  void set_path(const std::vector<fs::path>& folders) {
    std::string path;
    // The separator goes before every folder but the first: {a, b} gives "a:b", and an empty list
    // gives an empty PATH.
    for (const auto& folder : folders) path += (path.empty() ? "" : ":") + folder.string();
    env_.env().set("PATH", path);
  }
  fs::path executable(const fs::path& file) {
    write_file(file, "#!/bin/sh\nexit 0\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }

  testing::TestEnvironment env_;
};

// Candidates are added from the weakest place to the strongest, and each new one must win over
// those already there: system folder, ~/.npm-global/bin, ~/.local/bin, then PATH. No reset is
// needed between the steps because resolve_cli_path looks afresh on each call.
TEST_F(DiscoveryTest, ResolvesFromPathBeforeTheWellKnownFolders) {
  const std::string name = "corvanite-probe";
  const fs::path first = env_.root() / "first", second = env_.root() / "second";
  const fs::path local_bin = env_.home() / ".local" / "bin";
  const fs::path npm_bin = env_.home() / ".npm-global" / "bin";
  set_path({first, second});

  EXPECT_EQ(resolve_cli_path(name), std::nullopt);
  const fs::path system_bin = env_.root() / "system-bin";
  executable(system_bin / name);
  EXPECT_EQ(resolve_cli_path(name), std::nullopt) << "the machine's folder is none in the tests";
  env_.set("CORVANITE_SYSTEM_BIN_DIR", system_bin.string());
  EXPECT_EQ(resolve_cli_path(name), system_bin / name);
  executable(npm_bin / name);
  EXPECT_EQ(resolve_cli_path(name), npm_bin / name);
  executable(local_bin / name);
  EXPECT_EQ(resolve_cli_path(name), local_bin / name);

  // Not regular or not executable: skipped.
  fs::create_directories(first / name);
  write_file(second / name, "#!/bin/sh\n");
  // Mode 0600 makes this a regular file without an execute bit. The entry in the first folder is
  // the opposite case: a directory, which has execute bits but is no regular file.
  fs::permissions(second / name, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(resolve_cli_path(name), local_bin / name);

  // A link to an executable counts; the PATH folder wins.
  fs::remove(second / name);
  fs::create_symlink(local_bin / name, second / name);
  // The result is the link's own path, not the file it points to.
  EXPECT_EQ(resolve_cli_path(name), second / name);
}

TEST_F(DiscoveryTest, EmptyPathEntriesDoNotSearchTheCurrentFolder) {
  const fs::path cwd = env_.root() / "cwd";
  executable(cwd / "corvanite-probe");
  const fs::path previous = fs::current_path();
  fs::current_path(cwd);
  // By POSIX custom an empty PATH entry means the current folder. This value has one at the front
  // and two at the end, and the current folder does hold a matching executable.
  env_.env().set("PATH", ":" + (env_.root() / "none").string() + "::");
  const auto found = resolve_cli_path("corvanite-probe");
  // The current folder belongs to the whole process, so it is put back before the check.
  fs::current_path(previous);
  EXPECT_EQ(found, std::nullopt);
}

TEST_F(DiscoveryTest, LoginShellEnvironmentIsSplitAtNulBytesAndFirstEquals) {
  const fs::path output = env_.root() / "shell-output";
  static constexpr char kOutput[] = "A=1\0B=x=y\0\0NOEQUALS\0A=2\0BYTES=\xFF\0";
  // The length is passed because a plain C string would end at the first NUL. The 1 taken off is
  // the literal's implicit terminator; the NUL that ends the last entry stays.
  write_file(output, std::string(kOutput, sizeof kOutput - 1));
  env_.env().set("FAKE_SHELL_OUTPUT", output.string());
  // Empty entries and those without "=" are dropped, while a repeated name stays twice and in
  // order. The byte FF is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_THAT(login_shell_env(), ElementsAre(Pair("A", "1"), Pair("B", "x=y"), Pair("A", "2"),
                                             Pair("BYTES", "\xEF\xBF\xBD")));
}

// A failing exit code, a shell that cannot be started and one that outlasts the time limit all
// give an empty list. Each block has its own ScopedEnv to keep the failures apart.
TEST_F(DiscoveryTest, LoginShellEnvironmentIsEmptyWhenTheShellFails) {
  {
    testing::ScopedEnv scoped;
    scoped.set("FAKE_SHELL_EXIT", "1");
    EXPECT_TRUE(login_shell_env().empty());
  }
  {
    testing::ScopedEnv scoped;
    scoped.set("SHELL", (env_.root() / "no-such-shell").string());
    EXPECT_TRUE(login_shell_env().empty());
  }
  {
    testing::ScopedEnv scoped;
    scoped.set("FAKE_SHELL_HANG", "1");
    EXPECT_TRUE(login_shell_env(std::chrono::milliseconds(200)).empty());
  }
}

TEST_F(DiscoveryTest, UnsetOrUnreadableShellFallsBackToBinSh) {
  const auto home = Pair("HOME", env_.home().string());
  env_.env().unset("SHELL");
  EXPECT_THAT(login_shell_env(), Contains(home));
  env_.env().set("SHELL", "");
  EXPECT_THAT(login_shell_env(), Contains(home));
  // The byte FF makes the value invalid UTF-8, which counts as no shell at all. A readable path to
  // a missing program is different: it gets no fallback and gives an empty list.
  env_.env().set("SHELL", "/bin/ba\xFFsh");
  EXPECT_THAT(login_shell_env(), Contains(home));
}

TEST_F(DiscoveryTest, RealLoginShellReadsTheUsersProfile) {
  if (!fs::exists("/bin/bash")) GTEST_SKIP() << "no bash";
  env_.env().set("SHELL", "/bin/bash");
  // Bash reads .bash_profile only as a login shell, so the mark shows that it was started as one.
  write_file(env_.home() / ".bash_profile", "export CORVANITE_LOGIN_MARK='from profile'\n");
  EXPECT_THAT(login_shell_env(), Contains(Pair("CORVANITE_LOGIN_MARK", "from profile")));
}

TEST_F(DiscoveryTest, CachedValuesAreComputedOncePerProcessUntilReset) {
  set_path({env_.bin_dir()});
  const fs::path claude = install_fake_program(env_.bin_dir(), "claude");
  EXPECT_EQ(claude_path(), claude);
  fs::remove(claude);
  // The kept path is returned although the file is gone; existence is not checked again.
  EXPECT_EQ(claude_path(), claude);
  reset_discovery_caches();
  EXPECT_EQ(claude_path(), std::nullopt);
  install_fake_program(env_.bin_dir(), "claude");
  EXPECT_EQ(claude_path(), std::nullopt);  // "not found" is kept too

  // Threads that ask together wait for one run of the shell and share its result.
  const fs::path log = env_.root() / "shell.log";
  env_.env().set("FAKE_SHELL_LOG", log.string());
  std::vector<EnvironmentPairs> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element of a vector that was sized beforehand, so the references
  // stay valid and the results need no lock.
  for (auto& result : seen) threads.emplace_back([&result] { result = login_env(); });
  for (auto& thread : threads) thread.join();
  // A single line in the log means that eight calls led to one run.
  EXPECT_EQ(testing::read_file(log), "run\n");
  for (const auto& result : seen) EXPECT_EQ(result, seen.front());
  EXPECT_FALSE(seen.front().empty());
  login_env();
  EXPECT_EQ(testing::read_file(log), "run\n");
}

TEST_F(DiscoveryTest, CheckEnvironmentReportsPathAndVersion) {
  set_path({env_.bin_dir()});
  EXPECT_EQ(nlohmann::ordered_json(check_environment()).dump(),
            R"({"claudeFound":false,"claudePath":null,"claudeVersion":null})");

  // The "not found" from the check above would otherwise be kept and hide the program installed
  // next.
  reset_discovery_caches();
  const fs::path claude = install_fake_program(env_.bin_dir(), "claude");
  struct Case {
    std::optional<std::string> printed;
    std::optional<std::string> exit_code;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "1.0.0 (Claude Code)"},
      {"  2.1.3 (Claude Code)\n\n", std::nullopt, "2.1.3 (Claude Code)"},
      {" \t ", std::nullopt, ""},  // white space only: empty, not null
      {"1.0.0", "3", std::nullopt},
  };
  // There is no reset between the cases, yet the version changes with each: the path may be kept,
  // but the program is asked for its version every time. A failing exit code leaves the program
  // found and only its version null.
  for (const auto& c : cases) {
    testing::ScopedEnv scoped;
    if (c.printed) scoped.set("FAKE_CLAUDE_VERSION", *c.printed);
    if (c.exit_code) scoped.set("FAKE_CLAUDE_EXIT", *c.exit_code);
    const EnvironmentCheck check = check_environment();
    EXPECT_TRUE(check.claude_found);
    EXPECT_EQ(check.claude_path, claude.string());
    EXPECT_EQ(check.claude_version, c.version);
  }
  // The second literal needs the json delimiter because its text contains )" after "Code", which
  // would end a plain raw string.
  EXPECT_EQ(nlohmann::ordered_json(check_environment()).dump(),
            R"({"claudeFound":true,"claudePath":")" + claude.string() +
                R"json(","claudeVersion":"1.0.0 (Claude Code)"})json");
}

TEST_F(DiscoveryTest, SandboxAvailabilityFollowsNpx) {
  set_path({env_.bin_dir()});
  EXPECT_EQ(nlohmann::ordered_json(get_sandbox_availability()).dump(),
            R"({"sandboxRuntime":false,"container":false,"defaultImage":"ghcr.io/corvanite/agent:latest"})");
  reset_discovery_caches();
  executable(env_.bin_dir() / "npx");
  const SandboxAvailability availability = get_sandbox_availability();
  EXPECT_TRUE(availability.sandbox_runtime);
  EXPECT_FALSE(availability.container);
}

TEST_F(DiscoveryTest, FindsTheAgentTranscriptInTheFirstListedProjectFolder) {
  const fs::path projects = env_.home() / ".claude" / "projects";
  EXPECT_EQ(find_agent_transcript("s1"), std::nullopt);

  write_file(projects / "notes.txt", "a file among the folders");
  write_file(projects / "-work-b" / "s1.jsonl", "{}\n");
  write_file(projects / "-work-a" / "s1.jsonl", "{}\n");
  write_file(projects / "-work-a" / "s2.jsonl", "{}\n");
  fs::path first_listed;
  // The listing order of a directory is unspecified, so the expected file is found by listing the
  // same folder instead of naming -work-a or -work-b.
  for (const auto& entry : fs::directory_iterator(projects)) {
    if (fs::exists(entry.path() / "s1.jsonl")) {
      first_listed = entry.path() / "s1.jsonl";
      break;
    }
  }
  EXPECT_EQ(find_agent_transcript("s1"), first_listed);
  EXPECT_EQ(find_agent_transcript("s2"), projects / "-work-a" / "s2.jsonl");
  EXPECT_TRUE(agent_transcript_exists("s2"));
  EXPECT_FALSE(agent_transcript_exists("s3"));

  // Ids that are not one plain name never reach the file system.
  write_file(projects / "escaped.jsonl", "{}\n");
  // "../escaped" would lead from any project folder to the file just written, so a lookup that
  // merely joined the paths would find it.
  for (const std::string id : {"../escaped", "a/b", "", ".."}) {
    EXPECT_EQ(find_agent_transcript(id), std::nullopt) << id;
  }
}

}  // namespace
}  // namespace corvanite
