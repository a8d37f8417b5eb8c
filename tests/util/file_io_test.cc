// Whole-file reads, files written in pieces, and the pieces and lines that large
// transcripts are read in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "util/file_io.h"
#include "util/line_splitter.h"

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

// Large files (transcripts) are split into lines as they are read in pieces: every
// line arrives once, whole, wherever the pieces end, and one longer than the bound
// is passed over without being held.
TEST(LineSplitterTest, LinesArriveWholeWhereverPiecesEndAndLongOnesArePassedOver) {
  struct Case {
    const char* what;
    std::string content;
    std::size_t piece;
    std::size_t bound;
    std::vector<std::string> lines;
    std::size_t long_lines;
  };
  const std::string long_line(100, 'L');
  const Case cases[] = {
      {"empty", "", 8, 16, {}, 0},
      {"no final line feed", "one\ntwo\nthree", 8, 16, {"one", "two", "three"}, 0},
      {"lines across piece ends", "ab\ncdefg\nhi\njklmnop\nq\n", 5, 16, {"ab", "cdefg", "hi", "jklmnop", "q"}, 0},
      {"an empty line", "a\n\nb\n", 2, 16, {"a", "", "b"}, 0},
      {"a line at the bound", "s\n" + std::string(16, 'x') + "\nend", 7, 16, {"s", std::string(16, 'x'), "end"}, 0},
      {"lines past the bound", "s\n" + long_line + "\n" + long_line + "\nend", 7, 16, {"s", "end"}, 2},
      {"a long last line", "s\n" + long_line, 1000, 16, {"s"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineSplitter splitter(c.bound);
    std::vector<std::string> lines;
    const auto take = [&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    };
    for (std::size_t at = 0; at < c.content.size(); at += c.piece) {
      ASSERT_TRUE(splitter.feed(std::string_view(c.content).substr(at, c.piece), take));
    }
    ASSERT_TRUE(splitter.finish(take));
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(splitter.long_lines(), c.long_lines);
  }
}

TEST(ReadFileInChunks, HandsEveryByteOnceStopsWhenAskedAndFailsOnWhatIsNoFile) {
  testing::TempFolder folder;
  testing::write_file(folder.path() / "f", "a\nb\nc\n");
  std::string joined;
  ASSERT_TRUE(read_file_in_chunks(
      folder.path() / "f",
      [&](std::string_view chunk) {
        joined += chunk;
        return true;
      },
      2));
  EXPECT_EQ(joined, "a\nb\nc\n");
  int calls = 0;
  ASSERT_TRUE(read_file_in_chunks(folder.path() / "f", [&](std::string_view) { return ++calls < 2; }, 2));
  EXPECT_EQ(calls, 2);
  const auto never = [](std::string_view) { return true; };
  EXPECT_FALSE(read_file_in_chunks(folder.path() / "missing", never));
  EXPECT_FALSE(read_file_in_chunks(folder.path(), never));
}

// A file written in pieces takes the place of the old one only when committed; a
// writer dropped before that leaves the old content and no file of its own.
TEST(AtomicFileWriterTest, TheOldContentStaysUntilTheCommit) {
  testing::TempFolder folder;
  const std::filesystem::path file = folder.path() / "f";
  testing::write_file(file, "old");
  {
    auto writer = AtomicFileWriter::create(file);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write("new, "));
    ASSERT_TRUE(writer->write("in pieces"));
    EXPECT_EQ(testing::read_file(file), "old");
  }
  EXPECT_EQ(testing::read_file(file), "old");
  auto writer = AtomicFileWriter::create(file);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->write("new"));
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(testing::read_file(file), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace corvanite
