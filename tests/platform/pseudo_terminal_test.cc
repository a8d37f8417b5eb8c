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

TEST(PseudoTerminalTest, TheStreamEndsWithTheChildWhateverItLeftHoldingTheTerminal) {
  testing::TempFolder folder;
  auto terminal = PseudoTerminal::open({24, 80});
  ASSERT_TRUE(terminal) << terminal.error();
  const auto pid_file = folder.path() / "left";
  auto child = terminal->spawn({.program = "/bin/sh",
                                .arguments = {"-c", "sleep 600 & echo $! > " + pid_file.string() + "; echo bye"},
                                .working_dir = folder.path(),
                                .environment_overrides = {}});
  ASSERT_TRUE(child) << child.error();
  const pid_t pid = (*child)->pid();
  terminal->release_subordinate();
  auto reader = terminal->clone_reader(*child);
  ASSERT_TRUE(reader) << reader.error();

  // On a thread of its own, so that a stream that never ends fails the test.
  auto source = std::make_shared<TerminalReader>(std::move(*reader));
  auto output = std::async(std::launch::async, [source] {
    std::string read;
    std::array<char, 256> block;
    for (auto got = source->read(block); got && *got > 0; got = source->read(block)) read.append(block.data(), *got);
    return read;
  });
  ASSERT_EQ(output.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the stream outlived the child";
  EXPECT_NE(output.get().find("bye"), std::string::npos);

  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "reaped already";
  const pid_t left = std::stoi(testing::read_file(pid_file));
  EXPECT_TRUE(testing::eventually([&] { return has_ended(left); })) << "what it left running is gone";
  EXPECT_TRUE((*child)->wait()) << "waiting for a reaped child answers at once";
}

}  // namespace
}  // namespace corvanite
