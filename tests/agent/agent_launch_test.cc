#include "agent/agent_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "agent/session_lookup.h"
#include "agent_test_support.h"
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "util/guarded.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::WaitableEmitter;

class AgentLaunchTest : public ::testing::Test {
 protected:
  AgentLaunchTest() {
    fs::create_directories(work_dir_);
    // What the login shell adds to the agent's environment.
    testing::write_file(agent_.env().root() / "login-env", std::string("FROM_LOGIN=yes\0", 15));
    agent_.env().set("FAKE_SHELL_OUTPUT", (agent_.env().root() / "login-env").string());
  }
  ~AgentLaunchTest() override { stop_all_sessions(sessions_); }

  AgentLaunch launch(std::string task_id = "task-1") {
    return {.tool_access = std::nullopt, .model = std::nullopt, .runtime = PlainRuntime{},
            .task_id = std::move(task_id), .session_id = "sess-1", .working_dir = work_dir_.string(),
            .add_dirs = {}, .prompt = "first prompt", .resume = false, .plan = false};
  }
  Result<void> spawn(AgentLaunch launch) { return spawn_agent_session(sessions_, AppHandle(emitter_), std::move(launch)); }
  std::size_t exits() const { return emitter_->payloads(events::kSessionExit).size(); }

  testing::FakeAgentEnvironment agent_;
  fs::path work_dir_ = agent_.env().root() / "work";
  SessionMap sessions_;
  std::shared_ptr<WaitableEmitter> emitter_ = std::make_shared<WaitableEmitter>();
};

TEST_F(AgentLaunchTest, RunsTheAgentInATerminalOfItsOwn) {
  // With the browser host's token the agent could approve its own tool calls.
  agent_.env().set("CORVANITE_SERVE_TOKEN", "serve-secret");
  ASSERT_TRUE(spawn(launch()));
  EXPECT_TRUE(is_session_running(sessions_, "task-1"));
  EXPECT_THAT(agent_.recorded_words(),
              ElementsAre("--session-id", "sess-1", "--", StartsWith("Follow the instructions in @\"")));
  EXPECT_EQ(agent_.recorded("prompt"), "first prompt");
  EXPECT_EQ(agent_.recorded("cwd"), fs::canonical(work_dir_).string());
  EXPECT_EQ(agent_.recorded("size"), "40 120");
  EXPECT_THAT(agent_.recorded_environment(), Contains("FROM_LOGIN=yes"));
  EXPECT_THAT(agent_.recorded_environment(), Contains("FAKE_CLAUDE_RECORD=" + agent_.record_dir().string()));
  EXPECT_THAT(agent_.recorded_environment(), Each(Not(StartsWith("CORVANITE_"))));

  ASSERT_TRUE(emitter_->wait_for_output("fake claude ready"));
  ASSERT_TRUE(session_input(sessions_, "task-1", "hello there\n"));
  ASSERT_TRUE(emitter_->wait_for_output("got: hello there"));
  ASSERT_TRUE(session_resize(sessions_, "task-1", 33, 99));
  ASSERT_TRUE(session_input(sessions_, "task-1", "size\n"));
  ASSERT_TRUE(emitter_->wait_for_output("size: 33 99"));
  EXPECT_THAT(session_output(sessions_, "task-1"), HasSubstr("got: hello there"));
  for (const auto& payload : emitter_->payloads(events::kSessionOutput)) EXPECT_EQ(payload["taskId"], "task-1");
}

TEST_F(AgentLaunchTest, AnAgentThatEndsByItselfIsReportedOnceAndStaysUntilForgotten) {
  ASSERT_TRUE(spawn(launch()));
  ASSERT_TRUE(emitter_->wait_for_output("fake claude ready"));
  ASSERT_TRUE(session_input(sessions_, "task-1", "exit\n"));
  ASSERT_TRUE(emitter_->wait_for([](const WaitableEmitter& e) { return !e.payloads(events::kSessionExit).empty(); }));
  EXPECT_EQ(emitter_->payloads(events::kSessionExit).back(),
            (nlohmann::json{{"taskId", "task-1"}, {"reason", "process exited"}}));

  EXPECT_TRUE(is_session_running(sessions_, "task-1"));
  EXPECT_THAT(session_output(sessions_, "task-1"), HasSubstr("fake claude ready"));
  EXPECT_EQ(forget_session(sessions_, "task-1"), "sess-1");
  EXPECT_FALSE(is_session_running(sessions_, "task-1"));
  EXPECT_EQ(exits(), 1u);
}

TEST_F(AgentLaunchTest, KillingTheSessionEndsTheAgent) {
  ASSERT_TRUE(spawn(launch()));
  ASSERT_TRUE(emitter_->wait_for_output("fake claude ready"));
  EXPECT_EQ(kill_session(sessions_, "task-1"), "sess-1");
  ASSERT_TRUE(emitter_->wait_for([](const WaitableEmitter& e) { return !e.payloads(events::kSessionExit).empty(); }));
  EXPECT_EQ(exits(), 1u);
}

TEST_F(AgentLaunchTest, InputForAnAgentThatStopsReadingFailsInTimeWhileOtherSessionsAnswer) {
  agent_.env().set("FAKE_CLAUDE_DEAF", "1");
  ASSERT_TRUE(spawn(launch("deaf")));
  ASSERT_TRUE(emitter_->wait_for_output("fake claude deaf"));
  agent_.env().set("FAKE_CLAUDE_DEAF", std::nullopt);
  ASSERT_TRUE(spawn(launch("task-2")));
  ASSERT_TRUE(emitter_->wait_for_output("fake claude ready"));

  const std::string flood(1 << 20, 'x');  // far more than a terminal holds
  auto flooding = std::async(std::launch::async, [&] { return session_input(sessions_, "deaf", flood); });
  for (const char* line : {"one\n", "two\n", "three\n"}) ASSERT_TRUE(session_input(sessions_, "task-2", line));
  ASSERT_TRUE(session_resize(sessions_, "task-2", 30, 90));
  ASSERT_TRUE(emitter_->wait_for_output("got: three"));
  const std::string other = session_output(sessions_, "task-2");
  EXPECT_LT(other.find("got: one"), other.find("got: two"));
  EXPECT_LT(other.find("got: two"), other.find("got: three"));

  const auto flooded = flooding.get();
  ASSERT_FALSE(flooded);
  EXPECT_THAT(flooded.error().message(), HasSubstr("the agent is not reading its input"));
  EXPECT_THAT(flooded.error().message(), HasSubstr(" of 1048576 bytes were not typed"));
  const auto again = session_input(sessions_, "deaf", "more");  // still full: fails again, queues nothing
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message(), HasSubstr("4 of 4 bytes were not typed"));
  EXPECT_EQ(kill_session(sessions_, "deaf"), "sess-1");
}

TEST_F(AgentLaunchTest, RefusesASecondSessionAndAMissingAgent) {
  ASSERT_TRUE(spawn(launch()));
  const auto second = spawn(launch());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "a session is already running for task task-1");

  agent_.remove_claude();
  for (AgentRuntime runtime : {AgentRuntime(PlainRuntime{}), AgentRuntime(SandboxRuntime{"/usr/bin/npx", "/x"})}) {
    AgentLaunch other = launch("task-2");
    other.runtime = runtime;
    const auto missing = spawn(std::move(other));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), kClaudeNotFoundForLaunch);
  }
  EXPECT_FALSE(is_session_running(sessions_, "task-2"));
}

// The file that the agent's first message mentions.
fs::path mentioned_file(const std::string& message) {
  const std::size_t start = message.find("@\"") + 2;
  return message.substr(start, message.find('"', start) - start);
}

TEST_F(AgentLaunchTest, ThePromptStaysInAPrivateFileForTheLifeOfTheSession) {
  ASSERT_TRUE(spawn(launch()));
  const fs::path file = mentioned_file(agent_.recorded_words().back());
  EXPECT_EQ(file.parent_path().parent_path(), agent_.env().data_dir() / "launch");
  EXPECT_EQ(testing::read_file(file), "first prompt");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  kill_session(sessions_, "task-1");
  EXPECT_FALSE(fs::exists(file.parent_path()));

  // No prompt, no file.
  fs::remove(agent_.record_dir() / "argv");
  AgentLaunch quiet = launch();
  quiet.prompt.clear();
  ASSERT_TRUE(spawn(std::move(quiet)));
  EXPECT_THAT(agent_.recorded_words(), ElementsAre("--session-id", "sess-1"));
  EXPECT_TRUE(fs::is_empty(agent_.env().data_dir() / "launch"));
}

TEST_F(AgentLaunchTest, APromptFolderTheAgentCannotBeToldOfStopsTheLaunch) {
  agent_.env().set("CORVANITE_DATA_DIR", (agent_.env().root() / "data \"quoted\"").string());
  const auto spawned = spawn(launch());
  ASSERT_FALSE(spawned);
  EXPECT_THAT(spawned.error().message(), HasSubstr("the agent cannot be given its prompt"));
  EXPECT_THAT(spawned.error().message(), HasSubstr("holds a quote or a control character"));
  EXPECT_FALSE(is_session_running(sessions_, "task-1"));
}

TEST_F(AgentLaunchTest, AStartUpQuestionInTheTerminalIsReportedUntilTheUserAnswersIt) {
  testing::write_file(agent_.env().root() / "question",
                      "\x1b[2G\x1b[38;5;153m\xe2\x9d\xaf\x1b[4GNo,\x1b[8Gexit\x1b[39m\r\r\n\x1b[4GYes,\x1b[9GI\x1b[11G"
                      "trust\x1b[17Gthis\x1b[22Gfolder\r\r\n");
  agent_.env().set("FAKE_CLAUDE_PRINT_FILE", (agent_.env().root() / "question").string());
  // Shared: the reader thread may outlive the test's own frame.
  auto heard = std::make_shared<Guarded<std::vector<bool>>>();
  const auto changes = [heard] { return heard->with([](const auto& all) { return all; }); };
  AgentLaunch asking = launch();
  asking.on_startup_question = [heard](bool waiting) { heard->with([&](auto& all) { all.push_back(waiting); }); };
  ASSERT_TRUE(spawn(std::move(asking)));
  ASSERT_TRUE(emitter_->wait_for_output("fake claude ready"));
  ASSERT_TRUE(testing::eventually([&] { return !changes().empty(); }, std::chrono::seconds(10)));
  EXPECT_THAT(changes(), ElementsAre(true));

  // An arrow moves the selection; Enter answers, and the agent goes on.
  ASSERT_TRUE(session_input(sessions_, "task-1", "\x1b[B"));
  ASSERT_TRUE(session_input(sessions_, "task-1", "\r"));
  ASSERT_TRUE(emitter_->wait_for_output("got: "));
  ASSERT_TRUE(testing::eventually([&] { return changes().size() > 1; }, std::chrono::seconds(10)));
  EXPECT_THAT(changes(), ElementsAre(true, false));
}

TEST_F(AgentLaunchTest, AFolderThatCannotBeEnteredFailsTheSpawn) {
  AgentLaunch nowhere = launch();
  nowhere.working_dir = (work_dir_ / "missing").string();
  const auto spawned = spawn(std::move(nowhere));
  ASSERT_FALSE(spawned);
  EXPECT_EQ(spawned.error().message(), "failed to spawn claude: No such file or directory");
  EXPECT_FALSE(is_session_running(sessions_, "task-1"));
}

}  // namespace
}  // namespace corvanite
