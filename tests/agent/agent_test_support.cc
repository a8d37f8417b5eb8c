/*
 * Reads back what the fake agent wrote into its record folder during a launch. The readers first
 * wait for the "argv" file, which the fake writes last, so once it exists the other files are
 * complete.
 */
#include "agent_test_support.h"

#include <fstream>
#include <sstream>

namespace corvanite::testing {

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::vector<std::string> FakeAgentEnvironment::split_record(const std::string& name) const {
  const auto argv = record_dir() / "argv";  // written last by the fake
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(argv); }, std::chrono::seconds(10)))
      << "the fake claude never started";
  std::vector<std::string> words;
  std::string word;
  // A word counts only once its NUL is seen: "a\0\0b\0" gives "a", "" and "b", and bytes after the
  // last NUL are dropped.
  for (char c : read_all(record_dir() / name)) {
    if (c == '\0') {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

std::string FakeAgentEnvironment::recorded_stdin() const {
  split_record("argv");  // waits for the record
  return read_all(record_dir() / "stdin");
}

std::string FakeAgentEnvironment::recorded(const std::string& name) const {
  split_record("argv");  // waits for the record
  std::string text = read_all(record_dir() / name);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace corvanite::testing
