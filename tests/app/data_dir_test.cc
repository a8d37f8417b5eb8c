/*
 * Compares what the data folder's path helpers return with paths joined by hand, each test working
 * in an environment of its own whose variables it alters first. A helper gives either a path or an
 * error, hence the dereferencing.
 */
#include "store/data_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, HelpersJoinUnderTheConfiguredFolderAndCreateNothing) {
  testing::TestEnvironment env;
  const fs::path d = env.data_dir();
  EXPECT_EQ(*data_dir(), d);
  EXPECT_EQ(*project_dir("P"), d / "projects" / "P");
  EXPECT_EQ(*workspace_dir("T"), d / "workspaces" / "T");
  EXPECT_EQ(*transcript_path("P", "Sess.ion"), d / "projects" / "P" / "transcripts" / "Sess.ion.jsonl.gz");
  EXPECT_EQ(*planning_path("P", "T"), d / "projects" / "P" / "planning" / "T.json");
  // Checked after all the helpers above have run, so a folder made by one of them would show here.
  EXPECT_FALSE(fs::exists(d));
}

TEST(DataDir, ProfileFolderWhenTheVariableIsAbsent) {
  testing::TestEnvironment env;
  env.set("CORVANITE_DATA_DIR", std::nullopt);
  EXPECT_EQ(*data_dir(), env.home() / ".corvanite");
  // An empty HOME falls back to the password database, which names some folder.
  env.set("HOME", "");
  ASSERT_TRUE(data_dir());
  EXPECT_EQ(data_dir()->filename(), ".corvanite");
}

TEST(DataDir, PresentButEmptyVariableMeansTheWorkingDirectory) {
  testing::TestEnvironment env;
  // Set but empty is not absent: the base becomes the empty path, so project P lies at the
  // relative path projects/P, not under the home folder.
  env.set("CORVANITE_DATA_DIR", "");
  EXPECT_EQ(*data_dir(), fs::path());
  EXPECT_EQ(*project_dir("P"), fs::path("projects") / "P");
}

TEST(DataDir, RefusesIdentifiersThatAreNotOnePlainComponent) {
  testing::TestEnvironment env;
  // The length 3 keeps the NUL and the b; from the bare literal the string would end at the NUL
  // and be "a", a valid component.
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "a/b", "/abs", "a\\b", "C:", std::string("a\0b", 3)}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(is_plain_path_component(id));
    const auto workspace = workspace_dir(id);
    ASSERT_FALSE(workspace);
    EXPECT_EQ(workspace.error().kind(), Error::Kind::Io);
    EXPECT_FALSE(planning_path("P", id));
    EXPECT_FALSE(transcript_path(id, "S"));
  }
  EXPECT_TRUE(is_plain_path_component("..."));
  EXPECT_TRUE(is_plain_path_component("3f0c5a9e-0000-4000-8000-000000000000"));
}

}  // namespace
}  // namespace corvanite
