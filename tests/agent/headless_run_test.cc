/*
 * Checks a headless agent run in three layers: the command line built from a job, whole runs
 * against a fake agent, and the step that turns a process outcome into success, error text and
 * exit code. The whole runs share a fixture that lends a fake agent, a work folder and a recording
 * emitter. A run's return value tells whether the job was taken on, and its end arrives later as
 * an event, so a test first waits for the event and then reads what the agent recorded.
 */
#include "agent/headless_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "agent/agent_tool_access.h"
#include "agent/print_mode_run.h"
#include "agent_test_support.h"
#include "support/temp_folder.h"
#include "util/error_text.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::WaitableEmitter;

std::vector<std::string> concat(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

TEST(HeadlessAgentWords, ModelFoldersAndMcpAccessComeInOrderWithoutThePrompt) {
  const fs::path config = "/d/launch/f/mcp-config.json";
  const std::vector<std::string> mcp_words = concat({"--mcp-config", config.string(), "--allowedTools"}, allowed_tool_words());
  // Three fixed words plus six from allowed_tool_words() make nine. The expected words borrow that
  // function, so this count is what notices a change in the length of the tool list.
  ASSERT_EQ(mcp_words.size(), 9u);  // the file and six allowed tools
  struct Case {
    const char* name;
    HeadlessJob job;
    std::optional<fs::path> mcp_config;
    std::vector<std::string> words;
  };
  // The first job carries a token but no configuration file, and still yields nothing but
  // `--print`: the MCP words hang on the file, not on the token.
  const std::vector<Case> cases = {
      {"no MCP configuration", {.prompt = "go", .token = "tok"}, std::nullopt, {"--print"}},
      {"model and folders, no MCP",
       {.add_dirs = {"A", "B", "C"}, .prompt = "go", .model = "opus"},
       std::nullopt,
       {"--print", "--model", "opus", "--add-dir", "A", "--add-dir", "B", "--add-dir", "C"}},
      {"folders then MCP access", {.add_dirs = {"A"}, .prompt = "go"}, config,
       concat({"--print", "--add-dir", "A"}, mcp_words)},
  };
  for (const Case& one : cases) {
    EXPECT_THAT(headless_agent_words(one.job, one.mcp_config), ElementsAreArray(one.words)) << one.name;
  }
}

// Member order matters here: work_dir_ is computed from agent_, so agent_ must be declared first.
// Both exist before the constructor body creates the folder and plants the login environment.
class HeadlessRunTest : public ::testing::Test {
 protected:
  HeadlessRunTest() {
    fs::create_directories(work_dir_);
    // The length is given because the text ends in a NUL, which a plain C string constructor would
    // drop: 14 characters for FROM_LOGIN=yes and one for the NUL make 15.
    testing::write_file(agent_.env().root() / "login-env", std::string("FROM_LOGIN=yes\0", 15));
    agent_.env().set("FAKE_SHELL_OUTPUT", (agent_.env().root() / "login-env").string());
  }

  HeadlessJob job(std::string kind = "ask_question") {
    return {.task_id = "task-1", .launch_dir = work_dir_.string(), .prompt = "answer it", .kind = std::move(kind)};
  }
  // An error here means that nothing was started. Once this succeeds, even an agent that cannot be
  // executed is reported through the done event instead.
  Result<void> run(HeadlessJob job) { return run_headless_agent(AppHandle(emitter_), std::move(job)); }
  std::vector<nlohmann::json> done() const { return emitter_->payloads(events::kSessionHeadlessDone); }
  // Counts the done events since the fixture was built, not since the last call, so a second run
  // in the same test has to wait for 2.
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
  // nlohmann::json keeps object keys sorted, so the dump can be compared as text. This also pins
  // that `error` is present as null on success rather than left out.
  EXPECT_EQ(done()[0].dump(), R"({"error":null,"exitCode":0,"kind":"ai_review","success":true,"taskId":"task-1"})");
  EXPECT_THAT(agent_.recorded_words(), ElementsAre("--print"));
  EXPECT_EQ(agent_.recorded_stdin(), "answer it");
  EXPECT_EQ(agent_.recorded("cwd"), fs::canonical(work_dir_).string());
  EXPECT_THAT(agent_.recorded_environment(), Contains("FROM_LOGIN=yes"));
  // Headless runs take no place among the interactive sessions and send nothing else.
  EXPECT_EQ(emitter_->sent().size(), 1u);
}

TEST_F(HeadlessRunTest, TheTokenReachesTheAgentInAFileThatGoesWithTheRun) {
  const std::string url = "http://127.0.0.1:4000/mcp";
  const struct {
    const char* name;
    std::optional<std::string> url, token;
    bool access;
  } cases[] = {{"URL and token", url, "tok-9", true}, {"no URL", std::nullopt, "tok-9", false},
               {"no token", url, std::nullopt, false}};
  // Events pile up in emitter_ over the passes, so each pass waits for one more than the pass
  // before.
  std::size_t runs = 0;
  for (const auto& c : cases) {
    HeadlessJob one = job();
    one.mcp_url = c.url;
    one.token = c.token;
    // Clears the previous pass's record, so the words read below can come from this run alone.
    fs::remove(agent_.record_dir() / "argv");
    ASSERT_TRUE(run(one)) << c.name;
    ASSERT_TRUE(wait_for_done(++runs)) << c.name;
    const auto words = agent_.recorded_words();
    // Other processes can commonly read a command line, so the token must not be part of any word,
    // whether or not MCP access is given.
    for (const std::string& word : words) EXPECT_THAT(word, Not(HasSubstr("tok-9"))) << c.name;
    const auto config = std::find(words.begin(), words.end(), "--mcp-config");
    ASSERT_EQ(config != words.end(), c.access) << c.name;
    if (!c.access) continue;
    EXPECT_EQ(agent_.recorded("mcp-config"), mcp_config_document(url, "tok-9"));
    EXPECT_EQ(fs::path(*(config + 1)).parent_path().parent_path(), agent_.env().data_dir() / "launch");
    // Checked right after the event was seen, so the run has to delete its files before it sends
    // the event. The contents compared above come from the fake agent's own copy.
    EXPECT_FALSE(fs::exists(*(config + 1))) << "the run's files outlived it";
  }
}

TEST_F(HeadlessRunTest, AnAgentThatPrintsAGreatDealOrFailsStillEndsTheJob) {
  // Four million bytes are far more than a pipe holds, so the run must keep reading while the
  // agent writes; otherwise the agent would block and never exit.
  agent_.env().set("FAKE_CLAUDE_PRINT_BYTES", "4000000");
  agent_.env().set("FAKE_CLAUDE_EXIT", "3");
  ASSERT_TRUE(run(job("generate_tasks")));
  ASSERT_TRUE(wait_for_done(1));
  EXPECT_EQ(done()[0]["kind"], "generate_tasks");
  // The job failed: the event says how, with the start and end of what the agent
  // wrote and how much lay between.
  EXPECT_EQ(done()[0]["success"], false);
  EXPECT_EQ(done()[0]["exitCode"], 3);
  const std::string error = done()[0]["error"];
  // The 64 extra bytes leave room for the note that stands between the kept start and end.
  EXPECT_LE(error.size(), kErrorTextBytes + 64);
  EXPECT_THAT(error, HasSubstr(" bytes left out) \u2026"));
  EXPECT_TRUE(error.starts_with("y\ny\n") && error.ends_with("y\ny")) << error.substr(0, 100);
}

TEST(RunEnd, TheErrorTextIsTheAgentsOwnElseWhatEndedIt) {
  const auto exited = [](int code) { return ProcessOutcome{.exit_code = code}; };
  // The rows go down the order of preference: standard error, standard output, exit status,
  // signal, failure to start. A success leaves the error empty even when standard error held text,
  // and the last two rows have no exit code because the process never returned one.
  const struct {
    const char* name;
    std::expected<ProcessOutcome, ProcessError> outcome;
    std::string error_output, output;
    AgentRunEnd end;
  } cases[] = {
      {"a success", exited(0), "noise", "answer", {.success = true, .error = {}, .exit_code = 0}},
      {"standard error first", exited(1), "API Error: 400", "out", {.success = false, .error = "API Error: 400", .exit_code = 1}},
      {"then standard output", exited(1), "", "API Error: 400", {.success = false, .error = "API Error: 400", .exit_code = 1}},
      {"then the status", exited(2), "", "", {.success = false, .error = "the agent exited with status 2", .exit_code = 2}},
      {"a signal", ProcessOutcome{.term_signal = 9}, "", "",
       {.success = false, .error = "the agent was ended by signal 9", .exit_code = std::nullopt}},
      {"never started", std::unexpected(ProcessError{2, "No such file or directory"}), "", "",
       {.success = false, .error = "could not run the agent: No such file or directory", .exit_code = std::nullopt}},
  };
  for (const auto& c : cases) {
    const AgentRunEnd end = print_mode_run_end(c.outcome, c.error_output, c.output);
    EXPECT_EQ(end.success, c.end.success) << c.name;
    EXPECT_EQ(end.error, c.end.error) << c.name;
    EXPECT_EQ(end.exit_code, c.end.exit_code) << c.name;
  }
}

// Nothing waits between the two starts, so the runs may overlap. Sharing a task id must neither
// refuse the second nor merge their events.
TEST_F(HeadlessRunTest, SeveralRunsForOneTaskEachSendTheirOwnEvent) {
  ASSERT_TRUE(run(job()));
  ASSERT_TRUE(run(job()));
  ASSERT_TRUE(wait_for_done(2));
  for (const auto& payload : done()) EXPECT_EQ(payload["kind"], "ask_question");
}

TEST_F(HeadlessRunTest, AnAgentThatCannotStartStillEndsTheJob) {
  ASSERT_TRUE(claude_path());  // located, then gone before the run starts it
  fs::remove(agent_.claude());
  // Starting fails after the job was accepted, so the call succeeds and the failure travels in the
  // event, with a null exit code since no process ran.
  ASSERT_TRUE(run(job("ai_review")));
  ASSERT_TRUE(wait_for_done(1));
  EXPECT_EQ(done()[0], (nlohmann::json{{"kind", "ai_review"}, {"taskId", "task-1"}, {"success", false},
                                       {"error", "could not run the agent: No such file or directory"},
                                       {"exitCode", nullptr}}));
}

TEST_F(HeadlessRunTest, WithoutTheAgentNothingStarts) {
  agent_.remove_claude();
  const auto result = run(job());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "could not find the `claude` CLI.");
}

}  // namespace
}  // namespace corvanite
