/*
 * Runs real programs through run_process() and checks what comes back: output, exit code or ending
 * signal, time limit, and an error value when the program cannot start. Most tests describe a
 * child in a ProcessSpec, run it through run_ok() and compare the outcome. What the child inherits
 * is checked by letting it report on itself, through env, /proc or its own exit code. Tests that
 * change this process's environment or signal handling put it back, since the tests share one
 * process.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using testing::TempFolder;

// Only a run that could not be made counts as a failure here. A non-zero exit, a signal or a
// timeout is still an outcome. On failure an empty outcome is returned, so the caller's checks go
// on without reading a missing value.
ProcessOutcome run_ok(ProcessSpec spec) {
  auto outcome = run_process(spec);
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().message);
  return outcome ? *outcome : ProcessOutcome{};
}

ProcessSpec shell(std::string script) { return {.program = "/bin/sh", .arguments = {"-c", script}}; }

// Whether the process is gone (or only a zombie waiting for its new parent).
bool process_ended(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  // The name in parentheses may itself hold spaces or a ')', so the last one is looked for. In "42
  // (sleep) Z 1" the state letter stands two characters after it.
  const auto close_paren = stat.rfind(')');
  return close_paren != std::string::npos && stat.substr(close_paren + 2, 1) == "Z";
}

TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
  const auto outcome = run_ok(shell("printf 'to out'; printf 'to err' >&2; exit 3"));
  EXPECT_EQ(outcome.output, "to out");
  EXPECT_EQ(outcome.error_output, "to err");
  EXPECT_EQ(outcome.exit_code, 3);
  EXPECT_FALSE(outcome.succeeded());
  EXPECT_FALSE(outcome.timed_out);
}

TEST(RunProcess, PassesEveryArgumentAsItIsWithoutAShell) {
  const std::vector<std::string> words = {"two words", "'quoted'", "$HOME", "a;b|c", "*", "", "-n"};
  // printf uses its format again for each argument left over, so every word comes out in its own
  // brackets and the empty one shows as "[]".
  ProcessSpec spec{.program = "printf", .arguments = {"[%s]"}};
  spec.arguments.insert(spec.arguments.end(), words.begin(), words.end());
  EXPECT_EQ(run_ok(spec).output, "[two words]['quoted'][$HOME][a;b|c][*][][-n]");
}

TEST(RunProcess, StandardInputIsEmptyUnlessBytesAreFed) {
  // Without input the child must see the end of its input at once, or cat would wait for more and
  // the run would not end.
  EXPECT_EQ(run_ok({.program = "cat"}).output, "");

  // More than a pipe holds, so writing and reading must interleave.
  std::string input(1 << 20, 'x');
  // The tail differs from the filler, so that a lost or cut end shows in the comparison.
  input += "end";
  EXPECT_EQ(run_ok({.program = "cat", .input = input}).output, input);
}

TEST(RunProcess, InputTheChildDoesNotReadIsDropped) {
  // head leaves after three bytes with most of the 1 MiB unwritten. Writing to a pipe nobody reads
  // fails, and may raise SIGPIPE, which must neither end this process nor turn the run into a
  // failure.
  const auto outcome = run_ok({.program = "head", .arguments = {"-c", "3"},
                               .input = std::string(1 << 20, 'y')});
  EXPECT_EQ(outcome.output, "yyy");
  EXPECT_TRUE(outcome.succeeded());
}

TEST(RunProcess, RunsInTheWorkingFolder) {
  TempFolder folder;
  EXPECT_EQ(run_ok({.program = "pwd", .working_dir = folder.path()}).output,
            folder.path().string() + "\n");
}

TEST(RunProcess, AppliesEnvironmentChangesToTheInheritedOrGivenEnvironment) {
  testing::ScopedEnv env;
  env.set("TEST_KEEP", "kept").set("TEST_DROP", "dropped").set("TEST_OVER", "old");
  // No value removes a variable, a value replaces or adds one. The added value holds a '=' itself,
  // as only the first one parts name from value.
  const auto inherited = run_ok({.program = "env",
                                 .environment_changes = {{"TEST_DROP", std::nullopt},
                                                         {"TEST_OVER", "new"},
                                                         {"TEST_ADDED", "a=b"}}});
  EXPECT_THAT(inherited.output, HasSubstr("TEST_KEEP=kept\n"));
  EXPECT_THAT(inherited.output, Not(HasSubstr("TEST_DROP")));
  EXPECT_THAT(inherited.output, HasSubstr("TEST_OVER=new\n"));
  // A second entry of the same name would leave it to the child which one counts, so the old one
  // must be gone.
  EXPECT_THAT(inherited.output, Not(HasSubstr("TEST_OVER=old")));
  EXPECT_THAT(inherited.output, HasSubstr("TEST_ADDED=a=b\n"));

  // Given pairs take the place of the whole inherited environment, and the changes are applied on
  // top: GONE is removed again and ONLY is all that env prints.
  const auto given = run_ok({.program = "/usr/bin/env",
                             .environment = EnvironmentPairs{{"ONLY", "this"}, {"GONE", "x"}},
                             .environment_changes = {{"GONE", std::nullopt}}});
  EXPECT_EQ(given.output, "ONLY=this\n");
}

TEST(RunProcess, TheProgramsOwnVariablesReachNoChild) {
  // The browser host's token would let an agent approve its own tool calls.
  const std::vector<std::string> own = {"CORVANITE_SERVE_TOKEN", "CORVANITE_DATA_DIR", "CORVANITE_LINEAR_API_URL",
                                        "CORVANITE_TRACE_BRIDGE"};
  testing::ScopedEnv env;
  for (const std::string& name : own) env.set(name, "set");
  env.set("NOT_CORVANITE_X", "kept");
  const auto outcome = run_ok({.program = "env"});
  // The line break in front keeps a name from matching inside a longer one, but it misses the
  // first line of the output. The check after the loop covers that line.
  for (const std::string& name : own) EXPECT_THAT(outcome.output, Not(HasSubstr("\n" + name + "=")));
  EXPECT_FALSE(outcome.output.starts_with("CORVANITE_"));
  EXPECT_THAT(outcome.output, HasSubstr("NOT_CORVANITE_X=kept\n"));
}

TEST(RunProcess, NoOtherDescriptorReachesTheChild) {
  // Opened without close-on-exec, as a careless library might.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the standard streams, which the child has in any case, so the test would
  // say nothing about them.
  ASSERT_GE(leaked, 3);
  // test exits with 1 when the path is not there and with a higher number on an error of its own,
  // so exactly 1 is expected.
  const auto outcome = run_ok(shell("test -e /proc/self/fd/" + std::to_string(leaked)));
  ::close(leaked);
  EXPECT_EQ(outcome.exit_code, 1);
}

TEST(RunProcess, ChildLeadsASessionOfItsOwn) {
  // /proc/<pid>/stat: pid (comm) state ppid pgrp session ...
  const auto outcome = run_ok({.program = "cat", .arguments = {"/proc/self/stat"}});
  // Skips the pid and the name, so that the first field read is the state.
  std::istringstream fields(outcome.output.substr(outcome.output.rfind(')') + 2));
  std::string state, ppid, group, session;
  fields >> state >> ppid >> group >> session;
  // A process whose group and session both carry its own pid leads both.
  const std::string pid = outcome.output.substr(0, outcome.output.find(' '));
  EXPECT_EQ(group, pid);
  EXPECT_EQ(session, pid);
}

TEST(RunProcess, TimeLimitKillsTheWholeGroup) {
  TempFolder folder;
  const auto pid_file = folder.path() / "background.pid";
  const auto started = std::chrono::steady_clock::now();
  // The shell waits for its background sleep, so two processes are alive when the limit runs out,
  // and the file tells which pid the second has.
  const auto outcome = run_ok({.program = "/bin/sh",
                               .arguments = {"-c", "sleep 60 & echo $! > '" + pid_file.string() +
                                                       "'; printf partial; wait"},
                               .time_limit = std::chrono::milliseconds(300)});
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_FALSE(outcome.exit_code.has_value());
  EXPECT_FALSE(outcome.succeeded());
  EXPECT_EQ(outcome.term_signal, SIGKILL);
  // Half of the sleep's 60 s: a run that waited for the sleep would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));

  const pid_t background = std::atoi(read_file(pid_file).c_str());
  // An empty file gives 0, and as there is no /proc/0 the check below would then take the process
  // for ended.
  ASSERT_GT(background, 0);
  // The killed sleep may take a moment to go, so it is looked for up to 100 times, 20 ms apart,
  // about 2 s in all.
  for (int i = 0; i < 100 && !process_ended(background); ++i) usleep(20'000);
  EXPECT_TRUE(process_ended(background));
}

TEST(RunProcess, EndsWhenTheChildEndsEvenIfSomethingItStartedHoldsTheOutput) {
  // The background sleep inherits standard output and keeps it open.
  const auto started = std::chrono::steady_clock::now();
  // The pid is printed first, so that atoi() can read it from the start of the output and the
  // sleep can be ended afterwards.
  const auto outcome = run_ok(shell("sleep 60 & echo $!; echo done"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_THAT(outcome.output, HasSubstr("done\n"));
  ::kill(std::atoi(outcome.output.c_str()), SIGKILL);
}

TEST(RunProcess, ReportsTheEndingSignalWithDefaultDispositions) {
  // Ours ignores SIGTERM; the child must start with the default again.
  struct sigaction ignore {}, previous{};
  // An ignored signal stays ignored across fork and exec. Without a reset the shell would outlive
  // its own kill and end with an exit code after the sleep.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &previous);
  const auto outcome = run_ok(shell("kill -TERM $$; sleep 5"));
  // Put back before the checks, so that later tests do not run with SIGTERM ignored.
  sigaction(SIGTERM, &previous, nullptr);
  EXPECT_EQ(outcome.term_signal, SIGTERM);
  EXPECT_FALSE(outcome.exit_code.has_value());
}

TEST(RunProcess, StreamsOutputToSinks) {
  std::string streamed_out, streamed_err;
  // The sinks append, as output may arrive in pieces of any size. Order is only compared within a
  // stream, not between the two, and what goes to a sink is not kept in the outcome as well.
  const auto outcome = run_ok({.program = "/bin/sh",
                               .arguments = {"-c", "echo one; echo two >&2; echo three"},
                               .on_output = [&](std::string_view c) { streamed_out += c; },
                               .on_error_output = [&](std::string_view c) { streamed_err += c; }});
  EXPECT_EQ(streamed_out, "one\nthree\n");
  EXPECT_EQ(streamed_err, "two\n");
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.error_output, "");
}

TEST(RunProcess, FailsAsAValueWhenTheProgramCannotRun) {
  TempFolder folder;
  const auto not_executable = folder.path() / "plain.txt";
  // The content is a proper script, so only the missing permission to execute stands in the way.
  testing::write_file(not_executable, "#!/bin/sh\n");
  struct Case {
    ProcessSpec spec;
    int code;
  };
  // In the last case the program exists and the working folder does not, which is reported with
  // the same ENOENT as a missing program.
  const Case cases[] = {
      {{.program = "corvanite-no-such-program"}, ENOENT},
      {{.program = not_executable.string()}, EACCES},
      {{.program = "pwd", .working_dir = folder.path() / "missing"}, ENOENT},
  };
  for (const auto& c : cases) {
    // Called directly, since run_ok() would count the expected error as a test failure.
    const auto outcome = run_process(c.spec);
    ASSERT_FALSE(outcome.has_value()) << c.spec.program;
    EXPECT_EQ(outcome.error().code, c.code) << c.spec.program;
    EXPECT_FALSE(outcome.error().message.empty());
  }
}

}  // namespace
}  // namespace corvanite
