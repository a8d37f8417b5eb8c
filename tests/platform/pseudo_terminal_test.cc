// A program run in a terminal of its own: its terminal's stream ends when it does,
// whatever it left running that still holds the terminal, which goes with it, and
// the program is reaped then, not left a zombie until its session is released. A
// spawn that hears the child's id first runs nothing of the program until then, and
// nothing at all when the hearing fails.
#include "platform/pseudo_terminal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <future>
#include <string>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_folder.h"

namespace corvanite {
namespace {

// Ended: no such process, or a zombie that its new parent has yet to reap.
bool has_ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = testing::read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.compare(name_end + 2, 1, "Z") == 0;
}

// A terminal running `script` under /bin/sh, the child and the reader of its stream.
struct RunningChild {
  std::shared_ptr<TerminalChild> child;
  std::future<std::string> output;  // read on a thread of its own, so that a stream that never ends fails the test
};

RunningChild run_in_terminal(const testing::TempFolder& folder, const std::string& script) {
  auto terminal = PseudoTerminal::open({24, 80});
  EXPECT_TRUE(terminal) << terminal.error();
  auto child = terminal->spawn(
      {.program = "/bin/sh", .arguments = {"-c", script}, .working_dir = folder.path(), .environment_overrides = {}});
  EXPECT_TRUE(child) << child.error();
  terminal->release_subordinate();
  auto reader = terminal->clone_reader(*child);
  EXPECT_TRUE(reader) << reader.error();
  auto source = std::make_shared<TerminalReader>(std::move(*reader));
  return {*child, std::async(std::launch::async, [source] {
            std::string read;
            std::array<char, 256> block;
            for (auto got = source->read(block); got && *got > 0; got = source->read(block)) {
              read.append(block.data(), *got);
            }
            return read;
          })};
}

TEST(PseudoTerminalTest, TheStreamEndsWithTheChildWhateverItLeftHoldingTheTerminal) {
  testing::TempFolder folder;
  const auto pid_file = folder.path() / "left";
  auto running = run_in_terminal(folder, "sleep 600 & echo $! > " + pid_file.string() + "; echo bye");
  const pid_t pid = running.child->pid();
  ASSERT_EQ(running.output.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the stream outlived the child";
  EXPECT_NE(running.output.get().find("bye"), std::string::npos);

  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "reaped already";
  const pid_t left = std::stoi(testing::read_file(pid_file));
  EXPECT_TRUE(testing::eventually([&] { return has_ended(left); })) << "what it left running is gone";
  EXPECT_TRUE(running.child->wait()) << "waiting for a reaped child answers at once";
}

TEST(PseudoTerminalTest, AChildThatLetsGoOfItsTerminalIsReapedWhenItEndsOrEndedSoonAfter) {
  testing::TempFolder folder;
  for (const std::string then : {"sleep 0.2", "exec sleep 600"}) {
    SCOPED_TRACE(then);
    auto running = run_in_terminal(folder, "echo bye; exec </dev/null >/dev/null 2>&1; " + then);
    const pid_t pid = running.child->pid();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(running.output.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_NE(running.output.get().find("bye"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "reaped already";
    EXPECT_TRUE(has_ended(pid));
  }
}

TEST(PseudoTerminalTest, AChildRunsNothingUntilItsIdIsHeardAndNothingWhenTheHearingFails) {
  testing::TempFolder folder;
  const std::filesystem::path ran = folder.path() / "ran";
  for (const bool heard_well : {true, false}) {
    SCOPED_TRACE(heard_well ? "heard" : "the hearing fails");
    auto terminal = PseudoTerminal::open({24, 80});
    ASSERT_TRUE(terminal) << terminal.error();
    pid_t heard = 0;
    bool ran_before_heard = true;
    auto child = terminal->spawn(
        {.program = "/bin/sh", .arguments = {"-c", "echo > " + ran.string()}, .working_dir = folder.path(),
         .environment_overrides = {}},
        [&](pid_t pid) -> std::expected<void, std::string> {
          heard = pid;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time enough to run, were it let go
          ran_before_heard = std::filesystem::exists(ran);
          if (!heard_well) return std::unexpected(std::string("not noted"));
          return {};
        });
    terminal->release_subordinate();
    EXPECT_FALSE(ran_before_heard);
    if (heard_well) {
      ASSERT_TRUE(child) << child.error();
      EXPECT_EQ(heard, (*child)->pid());
      EXPECT_TRUE((*child)->wait());
      EXPECT_TRUE(std::filesystem::exists(ran));
    } else {
      ASSERT_FALSE(child);
      EXPECT_EQ(child.error(), "not noted");
      EXPECT_TRUE(has_ended(heard));
      EXPECT_EQ(::waitpid(heard, nullptr, WNOHANG), -1) << "reaped already";
      EXPECT_FALSE(std::filesystem::exists(ran));
    }
    std::filesystem::remove(ran);
  }
}

}  // namespace
}  // namespace corvanite
