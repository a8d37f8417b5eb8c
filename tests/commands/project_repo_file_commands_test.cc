// list_repo_files through the dispatcher over real repositories: names as git has
// them (non-ASCII and special characters unquoted), the project's repository order,
// repositories git cannot read, and the 20,000-entry cap across repositories.
#include <filesystem>
#include <string>

#include "commands/project_repo_file_commands.h"
#include "commands_fixture.h"
#include "support/git_index_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using RepoFiles = CommandsTest;

TEST_F(RepoFiles, ListsEveryTrackedFileByRepositoryNameAsGitHasIt) {
  const std::string api = repository("api");
  const std::string web = repository("web");
  commit_file(api, "docs/na\xC3\xAFve caf\xC3\xA9.md", "x", "non-ASCII name");
  commit_file(api, "odd \"quoted\"\tname.txt", "x", "special characters");
  commit_file(web, "src/main.ts", "x", "code");
  write_file(fs::path(web) / "untracked.txt", "x");
  const std::string id = create_project("files", "FL", {web, api}).at("id");

  const auto reply = driver_.call("list_repo_files", {{"projectId", id}});
  ASSERT_TRUE(reply.ok) << reply.text;
  EXPECT_EQ(reply.value, json::parse(R"([
    {"repo":"web","path":"README.md"},
    {"repo":"web","path":"src/main.ts"},
    {"repo":"api","path":"README.md"},
    {"repo":"api","path":"docs/na\u00efve caf\u00e9.md"},
    {"repo":"api","path":"odd \"quoted\"\tname.txt"}
  ])"));
  EXPECT_TRUE(reply.text.starts_with(R"([{"repo":"web","path":"README.md"},)")) << "keys in declared order";
}

TEST_F(RepoFiles, ARepositoryGitCannotReadContributesNothing) {
  const std::string gone = repository("gone");
  const std::string kept = repository("kept");
  const std::string id = create_project("files", "FL", {gone, kept}).at("id");
  fs::remove_all(gone);
  EXPECT_EQ(driver_.ok("list_repo_files", {{"projectId", id}}), json::parse(R"([{"repo":"kept","path":"README.md"}])"));
  EXPECT_EQ(driver_.ok("list_repo_files", {{"projectId", create_project("none", "NO").at("id")}}), json::array());
  EXPECT_EQ(driver_.error("list_repo_files", {{"projectId", "nope"}}), "project not found: nope");
}

TEST_F(RepoFiles, StopsAtTwentyThousandEntriesAcrossRepositories) {
  const std::string big = repository("big");
  add_index_entries(big, "f", 25000);
  const std::string id = create_project("big", "BG", {big}).at("id");
  const json files = driver_.ok("list_repo_files", {{"projectId", id}});
  ASSERT_EQ(files.size(), kRepoFileListLimit);
  EXPECT_EQ(files.at(0).at("path"), "README.md");
  EXPECT_EQ(files.back().at("path"), "f19998") << "git's order: README.md sorts before f00000";

  const std::string first = repository("first");
  const std::string second = repository("second");
  add_index_entries(first, "a/", 15000);
  add_index_entries(second, "b/", 15000);
  const std::string pair = create_project("pair", "PR", {first, second}).at("id");
  const json listed = driver_.ok("list_repo_files", {{"projectId", pair}});
  ASSERT_EQ(listed.size(), kRepoFileListLimit);
  EXPECT_EQ(listed.at(15000), json({{"repo", "first"}, {"path", "a/14999"}})) << "all of the first: 15,001 entries";
  EXPECT_EQ(listed.at(15001), json({{"repo", "second"}, {"path", "README.md"}}));
  EXPECT_EQ(listed.back(), json({{"repo", "second"}, {"path", "b/04997"}}));
}

}  // namespace
}  // namespace corvanite::testing
