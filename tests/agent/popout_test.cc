// The pop-out's agent words and its launcher script, written and run by a shell.
#include "agent/popout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "agent/discovery.h"
#include "platform/process.h"
#include "support/test_environment.h"
#include "util/file_io.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Inside single quotes the shell takes every character literally except the quote itself, so each
// quote in the text closes the string, adds \' and opens it again: it's becomes 'it'\''s'.
TEST(ShellSingleQuote, QuotesEveryTextForTheShellUnchanged) {
  EXPECT_EQ(shell_single_quote("it's"), "'it'\\''s'");
  // Empty text still needs a pair of quotes, or the shell would drop the argument and shift those
  // after it.
  EXPECT_EQ(shell_single_quote(""), "''");
  EXPECT_EQ(shell_single_quote(R"({"a":"$HOME `x`"})"), R"('{"a":"$HOME `x`"}')");
  EXPECT_THAT(shell_single_quote(std::vector<std::string>{"a b", "'"}), ElementsAre("'a b'", "''\\'''"));
}

TEST(PopoutCommandLine, ResumesTheSessionWithTheMcpAccessAndThePrompt) {
  const std::string config = "/d/launch/f/mcp-config.json";
  const std::vector<std::string> tools = {"mcp__corvanite",     "Bash(git add:*)", "Bash(git commit:*)",
                                          "Bash(git log:*)",    "Bash(git status:*)", "Bash(git diff:*)"};
  std::vector<std::string> expected = {"/bin/claude", "--mcp-config", config, "--allowedTools"};
  expected.insert(expected.end(), tools.begin(), tools.end());
  expected.insert(expected.end(), {"--resume", "S"});
  EXPECT_EQ(popout_command_line("/bin/claude", "S", {}, std::nullopt, config, std::nullopt), expected);
  // An empty prompt counts as none: the words end at the session id, with no trailing "--".
  EXPECT_EQ(popout_command_line("/bin/claude", "S", {}, std::nullopt, config, ""), expected);

  const auto words = popout_command_line("/bin/claude", "S", {"/x"}, "m", config, "P");
  EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 5),
              ElementsAre("/bin/claude", "--model", "m", "--add-dir", "/x"));
  // The "--" ends the options, so a prompt that begins with a dash is still read as the prompt.
  EXPECT_THAT(std::vector<std::string>(words.end() - 4, words.end()), ElementsAre("--resume", "S", "--", "P"));
}

// Without a folder to remove, the command replaces the shell through exec. The script deletes
// itself before cd, so it is gone even when cd fails.
TEST(PopoutScript, HasFourLinesWithoutAnEnvironment) {
  EXPECT_EQ(popout_script_text({}, "/w/it's", {"/bin/claude", "{\"k\":\"v\"}"}),
            "#!/bin/sh\nrm -f -- \"$0\"\ncd '/w/it'\\''s' || exit 1\nexec '/bin/claude' '{\"k\":\"v\"}'\n");
  // Names that are no shell identifiers, BASH_FUNC_f%% and 1X, are left out because export would
  // reject them. B stays, so an empty value alone drops nothing.
  EXPECT_EQ(popout_script_text({{"A", "x'y"}, {"BASH_FUNC_f%%", "() { :; }"}, {"1X", ""}, {"B", ""}}, "/w", {"c"}),
            "#!/bin/sh\nrm -f -- \"$0\"\nexport A='x'\\''y'\nexport B=''\ncd '/w' || exit 1\nexec 'c'\n");
}

TEST(PopoutScript, IsWrittenInTheLaunchFolderForTheUserAloneAndRemovesItselfWhenRun) {
  testing::TestEnvironment env;
  reset_discovery_caches();
  const fs::path folder = env.root() / "it's here";
  const fs::path files = env.root() / "launch";
  fs::create_directories(folder);
  fs::create_directories(files);
  // With sh -c, the word after the command text becomes $0, so the a'b printed at the end shows
  // that a quoted argument arrives whole.
  const auto script = write_popout_script("task-1", files, folder.string(), {"/bin/sh", "-c", "pwd; echo \"$0\"", "a'b"});
  ASSERT_TRUE(script) << script.error().message();
  EXPECT_EQ(*script, files / "corvanite-popout-task-1.command");
  struct stat info {};
  ASSERT_EQ(::stat(script->c_str(), &info), 0);
  // The mask leaves out the file type bits and keeps the permissions: the owner may run the
  // script, others may not even read it.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const auto ran = run_process({.program = script->string()});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->output, folder.string() + "\na'b\n");
  EXPECT_FALSE(fs::exists(files));  // the script, and the launch's files with it

  // A folder that is gone ends the script before the command.
  fs::create_directories(files);
  const auto gone = write_popout_script("task-1", files, (env.root() / "gone").string(), {"/bin/echo", "ran"});
  ASSERT_TRUE(gone);
  const auto refused = run_process({.program = gone->string()});
  EXPECT_EQ(refused->exit_code, 1);
  EXPECT_EQ(refused->output, "");

  // The task id becomes part of the file name, so one that holds a path is refused.
  EXPECT_FALSE(write_popout_script("../x", files, "/", {"c"}));
  const auto unwritable = write_popout_script("task-1", env.root() / "missing", "/", {"c"});
  ASSERT_FALSE(unwritable);
  // Only the start is compared, since the text after the colon is the reason for the failure.
  EXPECT_THAT(unwritable.error().message(),
              ::testing::StartsWith("io error: cannot write the pop-out script " +
                                    (env.root() / "missing" / "corvanite-popout-task-1.command").string() + ": "));
  reset_discovery_caches();
}

TEST(PopoutScript, RemovesTheLaunchFilesWhenTheAgentHasEndedAndKeepsItsStatus) {
  // Given a folder to remove, the shell has to outlive the command, so there is no exec. The
  // status is saved before rm, which would overwrite $?, and a failed cd removes the folder too.
  EXPECT_EQ(popout_script_text({}, "/w", {"c", "x"}, "/d/it's"),
            "#!/bin/sh\nrm -f -- \"$0\"\ncd '/w' || { rm -rf -- '/d/it'\\''s'; exit 1; }\n'c' 'x'\nstatus=$?\n"
            "rm -rf -- '/d/it'\\''s'\n"
            "exit \"$status\"\n");
  testing::TestEnvironment env;
  reset_discovery_caches();
  const fs::path files = env.root() / "launch files";
  fs::create_directories(files);
  // Here $0 is the launch folder: exit 3 is reached only if it still exists while the command
  // runs, otherwise the failed test would give 1.
  const auto script = write_popout_script("task-1", files, env.root().string(),
                                          {"/bin/sh", "-c", "test -d \"$0\" && exit 3", files.string()});
  ASSERT_TRUE(script) << script.error().message();
  const auto ran = run_process({.program = script->string()});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->exit_code, 3);  // the files were there while the agent ran
  EXPECT_FALSE(fs::exists(files));

  // A working folder that is gone by the time the terminal runs the script.
  fs::create_directories(files);
  // The command itself would end with 0, so the 1 expected below can come only from the failed cd.
  const auto stranded = write_popout_script("task-1", files, (env.root() / "gone").string(), {"/bin/true"});
  ASSERT_TRUE(stranded) << stranded.error().message();
  const auto ended = run_process({.program = stranded->string()});
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 1);
  EXPECT_FALSE(fs::exists(files));
  reset_discovery_caches();
}

}  // namespace
}  // namespace corvanite
