// Whole-file reads and the line-run reader that large transcripts go through.
#include <gtest/gtest.h>

#include <string>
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
      if (i + 1 < runs.size()) EXPECT_TRUE(runs[i].ends_with('\n')) << runs[i];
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
