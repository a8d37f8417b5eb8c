// list_directory through the dispatcher: what is listed, how it is sorted and marked,
// and that every failure is an empty list.
#include <filesystem>
#include <string>

#include "commands_fixture.h"
#include "support/temp_folder.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using ListDirectory = CommandsTest;

TEST_F(ListDirectory, ListsVisibleNamesSortedByBytesWithFoldersMarked) {
  const fs::path folder = env_.home() / "work";
  for (const char* name : {".git", ".vscode", "src", "app"}) fs::create_directories(folder / name);
  for (const char* name : {"README.md", "Makefile", "app.json", ".env", "zeta", "\xC3\xA9t\xC3\xA9.txt"}) {
    write_file(folder / name, "x");
  }
  write_file(folder / "bad-\xFF-name", "x");      // not UTF-8: left out
  fs::create_directory_symlink(folder / "src", folder / "src-link");  // a link is listed bare
  fs::create_symlink(folder / "gone", folder / "dangling");

  const json expected = {"Makefile", "README.md", "app.json", "app/", "dangling", "src-link", "src/", "zeta",
                         "\xC3\xA9t\xC3\xA9.txt"};
  EXPECT_EQ(driver_.ok("list_directory", {{"path", folder.string()}}), expected);
  EXPECT_EQ(driver_.ok("list_directory", {{"path", folder.string() + "/"}}), expected);
  EXPECT_EQ(driver_.ok("list_directory", {{"path", "~/work/"}}), expected);
  EXPECT_EQ(driver_.ok("list_directory", {{"path", (folder / "README.md").string()}}), expected)
      << "a file lists its siblings";
  EXPECT_EQ(driver_.ok("list_directory", {{"path", "~"}}), json({"work/"}));
}

TEST_F(ListDirectory, FailuresGiveAnEmptyList) {
  write_file(env_.home() / "file", "x");
  fs::create_symlink("loop", env_.home() / "loop");
  for (const std::string& path : {(env_.home() / "missing").string(), (env_.home() / "file" / "below").string(),
                                 (env_.home() / "loop").string(), std::string("~missing"), std::string("")}) {
    EXPECT_EQ(driver_.ok("list_directory", {{"path", path}}), json::array()) << path;
  }
}

}  // namespace
}  // namespace corvanite::testing
