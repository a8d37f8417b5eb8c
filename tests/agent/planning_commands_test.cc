// planning_message over a real data directory and real repositories, with the fake
// agent printing a canned stream: the command line it gets, the token it carries,
// the events the page receives and the planning transcript left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "agent/initial_prompt.h"
#include "agent/planning_conversation.h"
#include "agent/session_start.h"
#include "agent_test_support.h"
#include "mcp/mcp_server_interface.h"
#include "support/app_project.h"
#include "support/command_driver.h"
#include "support/eventually.h"
#include "support/git_fixture.h"
#include "support/recording_host.h"
#include "support/transcript_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Wraps the text as the agent's partial-message stream does. dump() without an indent gives one
// line and escapes newlines inside the text, so each call stands for one line of the stream.
std::string delta_line(const std::string& text) {
  return json{{"type", "stream_event"}, {"event", {{"type", "content_block_delta"}, {"delta", {{"text", text}}}}}}
      .dump();
}

// The members are built in order and destroyed in reverse: the fake environment is in place before
// the driver and outlives it, and project_ needs driver_ when it is constructed.
class PlanningCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.app().setup(host_);
    ASSERT_TRUE(mcp_endpoint_url(mcp()));
    agent_.env().set("FAKE_CLAUDE_PRINT_FILE", stream_file().string());
    // The default stream puts a line that is not JSON between two fragments. It must be skipped,
    // so the reply joins up as "Hello".
    set_stream({delta_line("Hel"), "not json", delta_line("lo")});
  }
  McpServerState& mcp() { return *driver_.app().state()->mcp; }
  fs::path stream_file() { return agent_.env().root() / "stream.jsonl"; }
  void set_stream(const std::vector<std::string>& lines) {
    // Truncating replaces the earlier stream, so a test can script a different answer for each
    // message.
    std::ofstream out(stream_file(), std::ios::binary | std::ios::trunc);
    for (const auto& line : lines) out << line << "\n";
  }

  std::string add_repository(const std::string& name) {
    // The canonical path is what the tests compare with the agent's recorded working folder, so
    // links in the temporary path must be resolved first.
    const auto path = fs::canonical(testing::make_repository(agent_.env().root() / "repos" / name));
    project_.add_repository(path);
    return path.string();
  }
  json ids(const std::string& task_id) const { return {{"projectId", project_.id()}, {"taskId", task_id}}; }
  // Hands back the command's value whether it succeeded or failed, which lets the refusal test
  // compare it with an error text. converse() goes through ok() instead and expects success.
  json send(const std::string& task_id, const std::string& message) {
    json args = ids(task_id);
    args["message"] = message;
    return driver_.call("planning_message", args).value;
  }
  std::vector<json> sent(const std::string& name) const { return host_.payloads(name); }
  // Sends one message and waits for its run to end; the words the agent got.
  std::vector<std::string> converse(const std::string& task_id, const std::string& message) {
    // Without this, a later call in the same test could read the words of the run before.
    fs::remove(agent_.record_dir() / "argv");
    // Taken before sending, because done events add up over a test and a fast run could finish
    // before a count taken afterwards.
    const std::size_t done_before = sent("planning://done").size();
    json args = ids(task_id);
    args["message"] = message;
    driver_.ok("planning_message", args);
    // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(testing::eventually([&] { return sent("planning://done").size() > done_before; }));
    return agent_.recorded_words();
  }
  json transcript(const std::string& task_id) { return driver_.ok("planning_transcript", ids(task_id)); }
  json planning_events(const std::string& task_id) {
    json found = json::array();
    for (const auto& event : driver_.ok("list_events", ids(task_id))) {
      if (event["payload"]["type"] == "planning_session_started") found.push_back(event);
    }
    return found;
  }

  testing::FakeAgentEnvironment agent_;
  testing::RecordingHost host_;
  testing::CommandDriver driver_;
  testing::AppProject project_{driver_};
};

TEST_F(PlanningCommandsTest, AFirstMessageStartsAConversationThatStreamsAndStoresTheReply) {
  const std::string app = add_repository("app");
  const std::string lib = add_repository("lib");
  const std::string task_id = project_.create_task("Shape the login");
  driver_.ok("set_agent_model", {{"projectId", project_.id()}, {"model", "project-model"}});
  // Both models are set on purpose: the words below show that planning takes the project's model
  // and leaves the task's own aside.
  driver_.ok("set_task_model", {{"projectId", project_.id()}, {"taskId", task_id}, {"model", "task-model"}});

  const auto words = converse(task_id, "  ");
  // Nine words up to the extra folder, two for the MCP file, twelve for the tool lists and the
  // session option, and the session id itself: 9 + 2 + 12 + 1 = 24. The fixed indexes below depend
  // on this.
  ASSERT_EQ(words.size(), 24u);
  // The first repository is the working folder, as the recorded cwd confirms further down, so
  // `--add-dir` names the second one alone.
  EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 9),
              ElementsAre("--print", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                          "--model", "project-model", "--add-dir", lib));
  EXPECT_EQ(words[9], "--mcp-config");
  const json config = json::parse(agent_.recorded("mcp-config"))["mcpServers"]["corvanite"];
  EXPECT_EQ(config["url"], *mcp_endpoint_url(mcp()));
  // Skips the seven characters that stand before the token in the header value.
  const std::string token = config["headers"]["Authorization"].get<std::string>().substr(7);
  // The run has already ended here, and its token still leads to the planning session of this
  // task.
  EXPECT_EQ(find_session_by_token(mcp(), token), (McpSession{project_.id(), task_id, SessionKind::Planning}));
  EXPECT_THAT(std::vector<std::string>(words.begin() + 11, words.begin() + 23),
              ElementsAre("--allowedTools", "mcp__corvanite", "Read", "Glob", "Grep", "--disallowedTools", "Bash",
                          "Edit", "Write", "MultiEdit", "NotebookEdit", "--session-id"));
  const std::string session_id = words[23];
  // The blank message is neither refused nor trimmed: two spaces go into the prompt and into the
  // transcript unchanged.
  EXPECT_EQ(agent_.recorded_stdin(),
            planning_prompt("APP", Task{.number = 1, .title = "Shape the login"}, std::nullopt, "  "));
  EXPECT_EQ(agent_.recorded("cwd"), app);
  EXPECT_THAT(agent_.recorded_environment(), ::testing::Contains(HasSubstr("FAKE_CLAUDE_PRINT_FILE=")));

  EXPECT_EQ(sent("planning://output"),
            (std::vector<json>{{{"data", "Hel"}, {"taskId", task_id}}, {{"data", "lo"}, {"taskId", task_id}}}));
  EXPECT_EQ(sent("planning://done"),
            (std::vector<json>{{{"taskId", task_id}, {"success", true}, {"error", nullptr}, {"exitCode", 0}}}));
  // The transcript keeps what the user typed, not the composed prompt the agent read, and joins
  // the fragments into one reply.
  const json messages = transcript(task_id);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(messages[0]["text"], "  ");
  EXPECT_EQ(messages[1]["role"], "assistant");
  EXPECT_EQ(messages[1]["text"], "Hello");

  const json recorded = planning_events(task_id);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["payload"], (json{{"type", "planning_session_started"}, {"sessionId", session_id}}));
  EXPECT_EQ(recorded[0]["actor"], (json{{"kind", "system"}}));
  // The id must be the same in three places: the agent's command line, the recorded event and the
  // task. A later message relies on it to resume.
  EXPECT_EQ(driver_.ok("get_task", ids(task_id))["planning"], (json{{"sessionId", session_id}}));
}

TEST_F(PlanningCommandsTest, ALaterMessageResumesTheConversationWithTheBareMessage) {
  add_repository("app");
  const std::string task_id = project_.create_task("Shape the login");
  const auto first = converse(task_id, "first");
  const std::string session_id = first.back();
  // The fake agent is given a transcript by hand, since resuming depends on one existing under the
  // agent's home folder. The last part of this test removes it and gets a new conversation.
  testing::write_live_transcript(agent_.env().home(), session_id, "{}\n");

  // The result line replaces the fragment "partial" as the stored answer.
  set_stream({delta_line("partial"), R"({"type":"result","result":"  Final answer\n"})"});
  const auto second = converse(task_id, "second");
  EXPECT_THAT(std::vector<std::string>(second.end() - 2, second.end()), ElementsAre("--resume", session_id));
  // A resumed conversation already holds the task's prompt, so the message goes in alone.
  EXPECT_EQ(agent_.recorded_stdin(), "second");
  EXPECT_EQ(planning_events(task_id).size(), 1u);
  const json messages = transcript(task_id);
  // Two messages from the first turn and two from the second, which puts the new answer at index
  // 3.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[3]["text"], "  Final answer\n");  // stored untrimmed

  // The agent's transcript is gone: a new conversation under a new id.
  fs::remove_all(agent_.env().home() / ".claude" / "projects");
  const auto third = converse(task_id, "third");
  EXPECT_EQ(third[third.size() - 2], "--session-id");
  EXPECT_NE(third.back(), session_id);
  // Under a new id the agent knows nothing of the earlier turns, so the message is wrapped in the
  // full planning prompt again.
  EXPECT_THAT(agent_.recorded_stdin(), HasSubstr("The user says:\nthird"));
  EXPECT_EQ(planning_events(task_id).size(), 2u);
}

TEST_F(PlanningCommandsTest, BlankOrMissingAnswersStoreNothingButStillEndTheRun) {
  add_repository("app");
  const struct {
    const char* name;
    std::vector<std::string> stream;
  } cases[] = {
      {"an empty result after fragments", {delta_line("draft"), R"({"type":"result","result":""})"}},
      {"only white space", {delta_line(" \n "), delta_line("\t")}},
      {"no output at all", {}},
  };
  for (const auto& c : cases) {
    // A new task for each case, because messages stay in a task's transcript and would spoil the
    // count of one.
    const std::string task_id = project_.create_task(c.name);
    set_stream(c.stream);
    converse(task_id, "hello");
    const json messages = transcript(task_id);
    ASSERT_EQ(messages.size(), 1u) << c.name;
    EXPECT_EQ(messages[0]["role"], "user") << c.name;
  }
}

TEST_F(PlanningCommandsTest, AFailedTurnStoresNoReplyAndSaysWhy) {
  add_repository("app");
  const std::string task_id = project_.create_task("Shape it");
  // The fragment and the error text differ, so the test can tell that the reported error is the
  // result's text and that "API Err" is not stored as a reply.
  set_stream({delta_line("API Err"), R"({"type":"result","is_error":true,"result":"API Error: 400 refused"})"});
  agent_.env().set("FAKE_CLAUDE_EXIT", "1");
  converse(task_id, "hello");
  const json messages = transcript(task_id);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["role"], "user");
  EXPECT_EQ(sent("planning://done").back(),
            (json{{"taskId", task_id}, {"success", false}, {"error", "API Error: 400 refused"}, {"exitCode", 1}}));
}

TEST_F(PlanningCommandsTest, ASubTaskPromptNamesItsParent) {
  add_repository("app");
  const std::string parent_id = project_.create_task("Auth");
  driver_.ok("set_description", {{"projectId", project_.id()}, {"taskId", parent_id}, {"description", "All of auth"}});
  // The parent was created first and so has number 1, which is where APP-1 in the prompt comes
  // from.
  const std::string task_id = project_.create_task("Login", parent_id);
  converse(task_id, "go");
  EXPECT_THAT(agent_.recorded_stdin(), HasSubstr("\n\nThis is a sub-task of APP-1: \"Auth\".\n\nParent task description:\nAll of auth"));
}

TEST_F(PlanningCommandsTest, RefusalsLeaveNothingBehind) {
  const std::string task_id = project_.create_task("No repos");
  EXPECT_EQ(send(task_id, "hello"), kNoReposForPlanning);
  EXPECT_TRUE(transcript(task_id).empty());

  agent_.remove_claude();
  // The project still has no repositories, yet the answer changes: looking for the agent comes
  // before looking at repositories. Neither refusal may store the user's message, or the
  // transcript would show a turn that never ran.
  EXPECT_EQ(send(task_id, "hello"), kClaudeNotFoundForStart);
  EXPECT_TRUE(transcript(task_id).empty());
  EXPECT_TRUE(sent("planning://done").empty());
  EXPECT_TRUE(planning_events(task_id).empty());
}

}  // namespace
}  // namespace corvanite
