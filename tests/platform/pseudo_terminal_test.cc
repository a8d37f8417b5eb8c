// A program run in a terminal of its own: its terminal's stream ends when it does,
// whatever it left running that still holds the terminal, which goes with it, and
// the program is reaped then, not left a zombie until its session is released.
#include "platform/pseudo_terminal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <future>
#include <string>
#include <memory>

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

}  // namespace
}  // namespace corvanite
