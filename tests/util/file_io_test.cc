// Whole-file reads and the line-run reader that large transcripts go through.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "util/file_io.h"

namespace corvanite {
namespace {

TEST(ReadWholeFile, ReadsEveryByteAndRefusesWhatIsNoFile) {
  testing::TempFolder folder;
  const std::string binary("a\0b\nc\xFF", 6);
  for (const std::string& content : {std::string(), std::string("x"), binary, std::string(300000, 'y')}) {
    testing::write_file(folder.path() / "f", content);
    auto read = read_whole_file(folder.path() / "f");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, content);
  }
  EXPECT_FALSE(read_whole_file(folder.path() / "missing"));
  EXPECT_FALSE(read_whole_file(folder.path()));
}

// Files under /proc and pipes say they are empty: the buffer grows as they are read,
// through sizes the string may round up, and every byte still arrives once.
TEST(ReadWholeFile, ReadsToTheEndOfAFileThatSaysItIsEmpty) {
  testing::TempFolder folder;
  // Shared with threads that are left behind if the read never ends.
  struct Run {
    std::filesystem::path fifo;
    std::string content;
    std::promise<Result<std::string>> read;
  };
  auto run = std::make_shared<Run>();
  run->fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(run->fifo.c_str(), 0600), 0);
  for (int i = 0; run->content.size() < 100000; ++i) run->content += std::to_string(i) + ' ';
  auto answer = run->read.get_future();
  std::thread([run] { testing::write_file(run->fifo, run->content); }).detach();
  std::thread([run] { run->read.set_value(read_whole_file(run->fifo)); }).detach();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read never ended";
  const auto got = answer.get();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, run->content);
}

// What another's folder holds is read only when it is a plain file within the limit:
// a pipe or a link is refused at once, without waiting on it.
TEST(ReadSmallRegularFile, ReadsAPlainFileWithinItsLimitAndNothingElse) {
  testing::TempFolder folder;
  const std::filesystem::path file = folder.path() / "f";
  for (const std::string& content : {std::string(), std::string(10, 'x')}) {
    testing::write_file(file, content);
    const auto read = read_small_regular_file(file, 10);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, content);
  }
  testing::write_file(file, std::string(11, 'x'));
  EXPECT_FALSE(read_small_regular_file(file, 10));
  std::filesystem::create_symlink(file, folder.path() / "link");
  EXPECT_FALSE(read_small_regular_file(folder.path() / "link", 100));
  ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(read_small_regular_file(folder.path() / "fifo", 100));
  EXPECT_FALSE(read_small_regular_file(folder.path(), 100));
}

TEST(ReadFileInLineRuns, RunsEndAtLineFeedsAndJoinToTheFile) {
  testing::TempFolder folder;
  struct Case {
    const char* what;
    std::string content;
    std::size_t buffer;
  };
  const std::string long_line = std::string(100, 'L') + "\n";
  const Case cases[] = {
      {"empty", "", 8},
      {"no final line feed", "one\ntwo\nthree", 8},
      {"lines across buffer ends", "ab\ncdefg\nhi\njklmnop\nq\n", 5},
      {"a line longer than the buffer", "s\n" + long_line + long_line + "end", 7},
      {"one large buffer", "one\ntwo\n", 1 << 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::write_file(folder.path() / "f", c.content);
    std::vector<std::string> runs;
    auto read = read_file_in_line_runs(
        folder.path() / "f",
        [&](std::string_view run) {
          runs.emplace_back(run);
          return true;
        },
        c.buffer);
    ASSERT_TRUE(read) << read.error().message();
    std::string joined;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_FALSE(runs[i].empty());
      if (i + 1 < runs.size()) {
        EXPECT_TRUE(runs[i].ends_with('\n')) << runs[i];
      }
      joined += runs[i];
    }
    EXPECT_EQ(joined, c.content);
  }
}

TEST(ReadFileInLineRuns, StopsWhenAskedAndFailsOnWhatIsNoFile) {
  testing::TempFolder folder;
  testing::write_file(folder.path() / "f", "a\nb\nc\n");
  int calls = 0;
  auto read = read_file_in_line_runs(
      folder.path() / "f", [&](std::string_view) { return ++calls < 2; }, 2);
  ASSERT_TRUE(read);
  EXPECT_EQ(calls, 2);
  const auto never = [](std::string_view) { return true; };
  EXPECT_FALSE(read_file_in_line_runs(folder.path() / "missing", never));
  EXPECT_FALSE(read_file_in_line_runs(folder.path(), never));
}

}  // namespace
}  // namespace corvanite
