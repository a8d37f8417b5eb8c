#include "store/planning_file.h"

#include <gtest/gtest.h>

#include <thread>

#include "store/data_dir.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProject = "proj";
constexpr const char* kTask = "task-1";

class PlanningFileTest : public ::testing::Test {
 protected:
  fs::path file() const { return *planning_path(kProject, kTask); }
  std::vector<PlanningMessage> read() { return planning_transcript(kProject, kTask).value(); }
  void append(const PlanningMessage& message) {
    auto appended = append_planning_message(kProject, kTask, message);
    ASSERT_TRUE(appended) << appended.error().message();
  }
  std::vector<fs::path> set_aside() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file().parent_path())) {
      if (entry.path().filename().string().rfind(std::string(kTask) + ".json.corrupt-", 0) == 0) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  testing::TestEnvironment env_;
};

TEST_F(PlanningFileTest, ReadingWithoutAConversationCreatesNothing) {
  EXPECT_TRUE(read().empty());
  EXPECT_FALSE(fs::exists(env_.data_dir() / "projects"));
}

TEST_F(PlanningFileTest, AppendsWriteThePrettyArrayInOrder) {
  append({"user", "Plan the \"sync\" — please", 1000});
  EXPECT_EQ(read().size(), 1u);
  append({"assistant", " Steps:\n1. x ", 2000});
  EXPECT_EQ(testing::read_file(file()),
            "[\n"
            "  {\n"
            "    \"role\": \"user\",\n"
            "    \"text\": \"Plan the \\\"sync\\\" — please\",\n"
            "    \"at\": 1000\n"
            "  },\n"
            "  {\n"
            "    \"role\": \"assistant\",\n"
            "    \"text\": \" Steps:\\n1. x \",\n"
            "    \"at\": 2000\n"
            "  }\n"
            "]");
  EXPECT_EQ(read(), (std::vector<PlanningMessage>{{"user", "Plan the \"sync\" — please", 1000},
                                                  {"assistant", " Steps:\n1. x ", 2000}}));
  // Only the file itself is left in the folder: the temporary one was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(PlanningFileTest, AnyLayoutReadsAndExtraKeysAreDropped) {
  testing::write_file(file(), R"([{"at": 5, "extra": [1], "text": "hi", "role": "user"}])");
  EXPECT_EQ(read(), (std::vector<PlanningMessage>{{"user", "hi", 5}}));
  append({"assistant", "yo", 6});
  EXPECT_EQ(testing::read_file(file()).find("extra"), std::string::npos);
  EXPECT_TRUE(set_aside().empty());
}

TEST_F(PlanningFileTest, ADamagedFileReadsEmptyAndIsMovedAsideBeforeANewOne) {
  const std::string damaged[] = {"[{\"role\": \"user\"", "{}", "[{\"role\":\"user\",\"text\":\"x\"}]", "\xff\xfe"};
  for (const std::string& content : damaged) {
    testing::write_file(file(), content);
    EXPECT_TRUE(read().empty());
    EXPECT_EQ(testing::read_file(file()), content) << "reading changes nothing";
  }
  append({"user", "fresh start", 7});
  EXPECT_EQ(read(), (std::vector<PlanningMessage>{{"user", "fresh start", 7}}));
  const std::vector<fs::path> aside = set_aside();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(testing::read_file(aside[0]), "\xff\xfe");

  // A second damage within the same millisecond gets a name of its own.
  testing::write_file(file(), "oops");
  append({"user", "again", 8});
  testing::write_file(file(), "oops 2");
  append({"user", "again", 9});
  EXPECT_EQ(set_aside().size(), 3u);
}

TEST_F(PlanningFileTest, AppendsFromTwoThreadsAllSurvive) {
  constexpr int kEach = 40;
  auto writer = [](const char* role) {
    for (int i = 0; i < kEach; ++i) {
      EXPECT_TRUE(append_planning_message(kProject, kTask, {role, std::to_string(i), i}));
    }
  };
  std::thread user(writer, "user");
  std::thread assistant(writer, "assistant");
  user.join();
  assistant.join();
  EXPECT_EQ(read().size(), 2u * kEach);
}

TEST_F(PlanningFileTest, IdsThatAreNotOnePathComponentAreRefused) {
  EXPECT_FALSE(append_planning_message(kProject, "../escape", {"user", "x", 1}));
  EXPECT_FALSE(append_planning_message("a/b", kTask, {"user", "x", 1}));
  EXPECT_FALSE(planning_transcript(kProject, "../escape"));
  EXPECT_FALSE(fs::exists(env_.data_dir() / "projects" / "escape.json"));
}

TEST_F(PlanningFileTest, AFolderThatCannotBeMadeIsAnIoError) {
  testing::write_file(env_.data_dir() / "projects" / kProject, "a file where the folder belongs");
  auto failed = append_planning_message(kProject, kTask, {"user", "x", 1});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), Error::Kind::Io);
}

}  // namespace
}  // namespace corvanite
