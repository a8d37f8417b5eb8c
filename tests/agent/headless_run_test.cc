#include "agent/headless_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/agent_tool_access.h"
#include "agent_test_support.h"
#include "support/temp_folder.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::WaitableEmitter;

std::vector<std::string> concat(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST(HeadlessAgentWords, ModelFoldersAndMcpAccessComeInOrderBeforeThePrompt) {
  const std::string url = "http://127.0.0.1:4000/mcp";
  const std::vector<std::string> mcp_words =
      concat({"--mcp-config", mcp_config_document(url, "tok"), "--allowedTools"}, allowed_tool_words());
  ASSERT_EQ(mcp_words.size(), 9u);  // the document and six allowed tools
  struct Case {
    const char* name;
    HeadlessJob job;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"no MCP URL", {.prompt = "go", .token = "tok"}, {"--print", "--", "go"}},
      {"URL without a token", {.prompt = "go", .mcp_url = url}, {"--print", "--", "go"}},
      {"empty prompt", {.prompt = ""}, {"--print", "--", ""}},
      {"model and folders, no MCP",
       {.add_dirs = {"A", "B", "C"}, .prompt = "go", .model = "opus"},
       {"--print", "--model", "opus", "--add-dir", "A", "--add-dir", "B", "--add-dir", "C", "--", "go"}},
      {"folders then MCP access",
       {.add_dirs = {"A"}, .prompt = "go", .mcp_url = url, .token = "tok"},
       concat(concat({"--print", "--add-dir", "A"}, mcp_words), {"--", "go"})},
  };
  for (const Case& one : cases) {
    EXPECT_THAT(headless_agent_words(one.job), ElementsAreArray(one.words)) << one.name;
  }
}

class HeadlessRunTest : public ::testing::Test {
 protected:
  HeadlessRunTest() {
    fs::create_directories(work_dir_);
    testing::write_file(agent_.env().root() / "login-env", std::string("FROM_LOGIN=yes\0", 15));
    agent_.env().set("FAKE_SHELL_OUTPUT", (agent_.env().root() / "login-env").string());
  }

  HeadlessJob job(std::string kind = "ask_question") {
    return {.task_id = "task-1", .launch_dir = work_dir_.string(), .prompt = "answer it", .kind = std::move(kind)};
  }
  Result<void> run(HeadlessJob job) { return run_headless_agent(AppHandle(emitter_), std::move(job)); }
  std::vector<nlohmann::json> done() const { return emitter_->payloads(events::kSessionHeadlessDone); }
  bool wait_for_done(std::size_t count) {
    return emitter_->wait_for([&](const WaitableEmitter&) { return done().size() >= count; });
  }

  testing::FakeAgentEnvironment agent_;
  fs::path work_dir_ = agent_.env().root() / "work";
  std::shared_ptr<WaitableEmitter> emitter_ = std::make_shared<WaitableEmitter>();
};

TEST_F(HeadlessRunTest, RunsTheAgentInPrintModeAndReportsTheEndOfTheJob) {
  ASSERT_TRUE(run(job("ai_review")));
  ASSERT_TRUE(wait_for_done(1));
  EXPECT_EQ(done()[0], (nlohmann::json{{"kind", "ai_review"}, {"taskId", "task-1"}}));
  EXPECT_EQ(done()[0].dump(), R"({"kind":"ai_review","taskId":"task-1"})");
  EXPECT_THAT(agent_.recorded_words(), ElementsAre("--print", "--", "answer it"));
  EXPECT_EQ(agent_.recorded("cwd"), fs::canonical(work_dir_).string());
  EXPECT_THAT(agent_.recorded_environment(), Contains("FROM_LOGIN=yes"));
  // Headless runs take no place among the interactive sessions and send nothing else.
  EXPECT_EQ(emitter_->sent().size(), 1u);
}

TEST_F(HeadlessRunTest, AnAgentThatPrintsAGreatDealOrFailsStillEndsTheJob) {
  agent_.env().set("FAKE_CLAUDE_PRINT_BYTES", "4000000");
  agent_.env().set("FAKE_CLAUDE_EXIT", "3");
  ASSERT_TRUE(run(job("generate_tasks")));
  ASSERT_TRUE(wait_for_done(1));
  EXPECT_EQ(done()[0]["kind"], "generate_tasks");
}

TEST_F(HeadlessRunTest, SeveralRunsForOneTaskEachSendTheirOwnEvent) {
  ASSERT_TRUE(run(job()));
  ASSERT_TRUE(run(job()));
  ASSERT_TRUE(wait_for_done(2));
  for (const auto& payload : done()) EXPECT_EQ(payload["kind"], "ask_question");
}

TEST_F(HeadlessRunTest, AnAgentThatCannotStartStillEndsTheJob) {
  ASSERT_TRUE(claude_path());  // located, then gone before the run starts it
  fs::remove(agent_.claude());
  ASSERT_TRUE(run(job("ai_review")));
  ASSERT_TRUE(wait_for_done(1));
  EXPECT_EQ(done()[0], (nlohmann::json{{"kind", "ai_review"}, {"taskId", "task-1"}}));
}

TEST_F(HeadlessRunTest, WithoutTheAgentNothingStarts) {
  agent_.remove_claude();
  const auto result = run(job());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "could not find the `claude` CLI.");
}

}  // namespace
}  // namespace corvanite
