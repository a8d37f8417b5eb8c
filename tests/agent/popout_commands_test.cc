// popout_session and open_in_terminal over a real data directory and real
// repositories, with the fake agent and a fake terminal program on PATH that runs
// the launcher script it is given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "agent/initial_prompt.h"
#include "agent/session_popout.h"
#include "agent_test_support.h"
#include "mcp/mcp_server_interface.h"
#include "store/data_dir.h"
#include "support/app_project.h"
#include "support/command_driver.h"
#include "support/eventually.h"
#include "support/git_fixture.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "support/transcript_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::ElementsAre;

// A pop-out passes through several processes: the application writes a launcher script, the fake
// terminal records its words and runs the script, and the script starts the fake agent, which
// records its own. The tests therefore read two records, one for the terminal and one for the
// agent.
class PopoutCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver_.app().setup(host_);
    ASSERT_TRUE(mcp_endpoint_url(mcp()));
    // Installed under the name that is looked for when the project sets no terminal program.
    testing::install_fake_program(agent_.env().bin_dir(), "terminal", "x-terminal-emulator");
    fs::create_directories(terminal_record());
    agent_.env().set("FAKE_TERMINAL_RECORD", terminal_record().string());
    const auto repo = fs::canonical(testing::make_repository_with_origin(agent_.env().root() / "repos", "app").repository);
    project_.add_repository(repo);
    task_id_ = project_.create_task("Fix it");
  }
  // Runs before the members are destroyed, so the agents still running are stopped while the
  // application and the fake environment exist.
  void TearDown() override { stop_all_sessions(driver_.app().state()->sessions); }
  McpServerState& mcp() { return *driver_.app().state()->mcp; }
  fs::path terminal_record() { return agent_.env().root() / "terminal-record"; }
  json ids() const { return {{"projectId", project_.id()}, {"taskId", task_id_}}; }
  fs::path worktree() const { return *workspace_dir(task_id_) / "app"; }

  // Starts the task's session in the application, with a transcript the agent can resume.
  std::string start_session() {
    const std::string session_id = driver_.ok("start_task", {{"projectId", project_.id()}, {"taskId", task_id_},
                                                             {"plan", false}})["session"]["sessionId"];
    // Waiting first matters: were the record removed below before the agent had written it, it
    // would appear afterwards and pass for that of the agent in the terminal.
    agent_.recorded_words();  // the agent has started
    // A pop-out refuses a session that has no transcript, and the fake agent is not relied on to
    // leave one.
    testing::write_live_transcript(agent_.env().home(), session_id, "{}\n");
    fs::remove(agent_.record_dir() / "argv");
    return session_id;
  }
  // The terminal's words, once it has run.
  std::vector<std::string> terminal_words() {
    // The terminal is a separate process that the command does not wait for, hence the polling.
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(terminal_record() / "argv"); }, std::chrono::seconds(10)));
    std::ifstream in(terminal_record() / "argv", std::ios::binary);
    std::vector<std::string> words;
    // The words are separated by NUL, so spaces and newlines inside a word survive. An empty file
    // gives no words, which is how a terminal started without arguments looks.
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
    return words;
  }
  std::string terminal_cwd() {
    // Called for its wait alone: the record of the folder is read once the terminal is known to
    // have run.
    terminal_words();
    std::ifstream in(terminal_record() / "cwd");
    std::string line;
    std::getline(in, line);
    return line;
  }
  json event_types() {
    json types = json::array();
    for (const auto& event : driver_.ok("list_events", ids())) types.push_back(event["payload"]["type"]);
    return types;
  }

  testing::FakeAgentEnvironment agent_;
  testing::RecordingHost host_;
  testing::CommandDriver driver_;
  testing::AppProject project_{driver_};
  std::string task_id_;
};

TEST_F(PopoutCommandsTest, PausesTheSessionAndResumesItInTheTerminal) {
  driver_.ok("set_agent_model", {{"projectId", project_.id()}, {"model", "project-model"}});
  const std::string session_id = start_session();
  driver_.ok("popout_session", ids());

  EXPECT_FALSE(driver_.ok("get_task", ids())["session"]["running"]);
  EXPECT_EQ(event_types().back(), "session_paused");
  const auto terminal = terminal_words();
  ASSERT_EQ(terminal.size(), 2u);
  EXPECT_EQ(terminal[0], "-e");
  EXPECT_EQ(fs::path(terminal[1]).filename(), "corvanite-popout-" + task_id_ + ".command");
  EXPECT_EQ(fs::path(terminal[1]).parent_path().parent_path(), agent_.env().data_dir() / "launch");
  EXPECT_FALSE(fs::exists(terminal[1]));  // the script removed itself

  // The script ran the agent in the session's folder, resuming it with a fresh token.
  const auto words = agent_.recorded_words();
  EXPECT_EQ(agent_.recorded("cwd"), worktree().string());
  // The first four words and the last four are checked by name. The total of fifteen holds the
  // seven between them in place.
  ASSERT_EQ(words.size(), 15u);
  EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 3),
              ElementsAre("--model", "project-model", "--mcp-config"));
  const json config = json::parse(agent_.recorded("mcp-config"))["mcpServers"]["corvanite"];
  const std::string token = config["headers"]["Authorization"].get<std::string>().substr(7);
  // The lookup happens after the application's own session was stopped, so the token must belong
  // to the agent in the terminal and still count as a coding session.
  EXPECT_EQ(find_session_by_token(mcp(), token), (McpSession{project_.id(), task_id_, SessionKind::Coding}));
  // The token came in a private file, which the script removed when the agent ended.
  EXPECT_EQ(fs::path(words[3]).parent_path().parent_path(), agent_.env().data_dir() / "launch");
  // The launch's whole folder has to go, not just the configuration file in it.
  EXPECT_FALSE(fs::exists(fs::path(words[3]).parent_path()));
  for (const std::string& word : words) EXPECT_EQ(word.find(token), std::string::npos) << word;
  // The `--` ends the options, so the note after it is read as the prompt.
  EXPECT_THAT(std::vector<std::string>(words.end() - 4, words.end()),
              ElementsAre("--resume", session_id, "--", std::string(kMcpReconnectNote)));
}

TEST_F(PopoutCommandsTest, APausedSessionPopsOutWithTheTasksOwnModelAndNothingRecorded) {
  start_session();
  driver_.ok("stop_session", ids());
  driver_.ok("set_agent_model", {{"projectId", project_.id()}, {"model", "project-model"}});
  driver_.ok("set_task_model", {{"projectId", project_.id()}, {"taskId", task_id_}, {"model", "task-model"}});
  // Counted after stop_session, so the pause it recorded is included. The pop-out then finds
  // nothing to pause and must add no second event.
  const std::size_t events = event_types().size();
  driver_.ok("popout_session", ids());
  const auto words = agent_.recorded_words();
  ASSERT_GE(words.size(), 2u);
  // The task's own model wins over the project's here, whereas planning uses the project's.
  EXPECT_THAT(std::vector<std::string>(words.begin(), words.begin() + 2), ElementsAre("--model", "task-model"));
  EXPECT_EQ(event_types().size(), events);
}

TEST_F(PopoutCommandsTest, RefusalsLeaveTheSessionAsItWas) {
  EXPECT_EQ(driver_.error("popout_session", ids()), kNoSessionToPopOut);

  const std::string session_id = start_session();
  // Removes the transcript that start_session() wrote. Whether the session can be resumed is
  // decided before it is stopped, so it must still be running after the refusal.
  fs::remove_all(agent_.env().home() / ".claude" / "projects");
  EXPECT_EQ(driver_.error("popout_session", ids()), kSessionNotResumable);
  EXPECT_TRUE(driver_.ok("get_task", ids())["session"]["running"]);

  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
  // The transcript is still missing, yet the sandbox is the reason given, so that check comes
  // first.
  EXPECT_EQ(driver_.error("popout_session", ids()), kPopoutNeedsNoSandbox);
  EXPECT_TRUE(driver_.ok("get_task", ids())["session"]["running"]);
  // The last event is still the one from starting the task; a session_paused here would mean that
  // the session was stopped before the refusal.
  EXPECT_EQ(event_types().back(), "state_changed");
  EXPECT_FALSE(fs::exists(terminal_record() / "argv"));
}

TEST_F(PopoutCommandsTest, ASetTerminalProgramGetsTheScriptAsItsOnlyArgument) {
  testing::install_fake_program(agent_.env().bin_dir(), "terminal", "my-term");
  driver_.ok("set_terminal_app", {{"projectId", project_.id()}, {"app", "my-term"}});
  start_session();
  driver_.ok("popout_session", ids());
  const auto words = terminal_words();
  // A program chosen by name gets no `-e`, unlike the default terminal, so the script's path is
  // word 0 here and word 1 elsewhere.
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(fs::path(words[0]).filename(), "corvanite-popout-" + task_id_ + ".command");
  fs::remove(words[0]);
}

// Names planted where the script once went change nothing; an entry that holds the
// name of the launches' private folder stops the pop-out, with the folder named,
// before the session is stopped.
TEST_F(PopoutCommandsTest, PlantedNamesChangeNothingAndAFolderNotOursStopsItBeforeThePause) {
  start_session();
  const fs::path victim = agent_.env().root() / "victim";
  testing::write_file(victim, "kept\n");
  const fs::path predictable = fs::temp_directory_path() / ("corvanite-popout-" + task_id_ + ".command");
  // Writing the script through this link would overwrite "kept" in the victim file, which is read
  // again at the end.
  fs::create_symlink(victim, predictable);

  const fs::path launch = agent_.env().data_dir() / "launch";
  const fs::path elsewhere = agent_.env().root() / "elsewhere";
  fs::create_directories(elsewhere);
  // Frees the folder's name for the planted entries while keeping the files of the running
  // session.
  fs::rename(launch, agent_.env().root() / "launch-moved");  // the running session's files
  const std::size_t events = event_types().size();
  // `plant` puts an entry where the folder belongs, and `why` is the end of the error message
  // expected for it.
  struct Planted {
    const char* name;
    std::function<void()> plant;
    const char* why;
  };
  std::vector<Planted> cases = {{"a link", [&] { fs::create_directory_symlink(elsewhere, launch); },
                                 "a link or a file holds its name"}};
  // Giving a folder to another user takes root's rights, so this case is added only when the test
  // runs as root.
  if (geteuid() == 0) {
    cases.push_back({"another user's folder", [&] {
                       fs::create_directory(launch);
                       ASSERT_EQ(::chown(launch.c_str(), 65534, 65534), 0);
                     },
                     "it belongs to another user"});
  }
  for (const Planted& c : cases) {
    c.plant();
    EXPECT_EQ(driver_.error("popout_session", ids()),
              "io error: cannot use the private folder " + launch.string() + ": " + c.why)
        << c.name;
    // The folder is checked before the pause: the session runs on, no event is added, and nothing
    // was written through the link into `elsewhere`.
    EXPECT_TRUE(driver_.ok("get_task", ids())["session"]["running"]) << c.name;
    EXPECT_EQ(event_types().size(), events) << c.name;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name;
    // Removes the link itself, not its target, or else the planted empty folder, so the next case
    // starts with the name free.
    fs::remove(launch);
  }
  EXPECT_FALSE(fs::exists(terminal_record() / "argv"));

  // With the name free again the same command succeeds and creates the folder anew, so the
  // refusals left nothing that blocks a later pop-out.
  driver_.ok("popout_session", ids());
  EXPECT_EQ(fs::path(terminal_words()[1]).parent_path().parent_path(), launch);
  EXPECT_EQ(testing::read_file(victim), "kept\n");
  EXPECT_TRUE(fs::is_symlink(predictable));
  fs::remove(predictable);
}

TEST_F(PopoutCommandsTest, OpenInTerminalOpensTheFirstWorktreeElseTheWorkspace) {
  EXPECT_EQ(driver_.error("open_in_terminal", ids()), kNoWorkspaceYet);

  start_session();
  driver_.ok("open_in_terminal", ids());
  EXPECT_EQ(terminal_cwd(), worktree().string());
  // The terminal gets its folder as the working directory and not as an argument, so its record
  // exists but is empty.
  EXPECT_TRUE(terminal_words().empty());

  driver_.ok("stop_session", ids());
  // Without this, terminal_cwd() would find the first terminal's record at once and could return
  // the old folder.
  fs::remove(terminal_record() / "argv");
  fs::remove_all(worktree());
  driver_.ok("open_in_terminal", ids());
  // With the worktree gone, the workspace folder that held it is opened instead.
  EXPECT_EQ(terminal_cwd(), workspace_dir(task_id_)->string());
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// Without the MCP server the external agent could not reach the task: refused before
// the session is paused.
TEST(PopoutWithoutMcpServer, IsRefusedAndTheSessionRunsOn) {
  // Uses no fixture, because PopoutCommandsTest sets the application up and thereby starts the
  // server that has to be absent here.
  testing::FakeAgentEnvironment agent;
  testing::CommandDriver driver;  // never set up: no MCP server
  const auto repo = fs::canonical(testing::make_repository_with_origin(agent.env().root() / "repos", "app").repository);
  testing::AppProject project(driver);
  project.add_repository(repo);
  const std::string task_id = project.create_task("Fix it");
  const json ids = {{"projectId", project.id()}, {"taskId", task_id}};
  json start = ids;
  start["plan"] = false;
  const std::string session_id = driver.ok("start_task", start)["session"]["sessionId"];
  agent.recorded_words();
  // With a transcript in place the session could be resumed, which leaves the absent server as the
  // reason for the refusal.
  testing::write_live_transcript(agent.env().home(), session_id, "{}\n");

  EXPECT_EQ(driver.error("popout_session", ids), kMcpServerNotRunning);
  EXPECT_TRUE(driver.ok("get_task", ids)["session"]["running"]);
  // There is no TearDown here, so the session that the refusal left running is stopped by hand.
  stop_all_sessions(driver.app().state()->sessions);
}

}  // namespace
}  // namespace corvanite
