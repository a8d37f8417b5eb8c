// The real agent command line driven through the command surface: a planning run
// that edits its task but cannot touch the code, a started task whose agent calls a
// Corvanite tool and a command the user approves and ends in review (its token in
// private files, on no command line), a command whose approval nobody answers and
// which is therefore denied, allow rules the agent wrote in its worktree that pass
// nothing, a job and a planning turn that the API refuses, a reply with half a
// character, sandboxed sessions under the real sandbox runtime (a repository the
// agent nests in its worktree among them), the text of tasks on no command line of
// any run, and an agent that asks in its terminal whether to trust its folder. The
// agent must reach nothing but loopback.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "agent/agent_runtime.h"
#include "model/content_bounds.h"
#include "real_agent_fixture.h"
#include "store/transcripts.h"
#include "support/file_mode.h"
#include "util/error_text.h"
#include "util/file_io.h"
#include "util/guarded.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using Turn = FakeMessagesApi::Turn;

// Every address the traced agent connected to, as strace wrote them.
std::vector<std::string> connected_addresses(const fs::path& trace) {
  std::vector<std::string> found;
  std::ifstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("connect(") == std::string::npos || line.find("AF_UNIX") != std::string::npos) continue;
    if (line.find("AF_INET") != std::string::npos) found.push_back(line);
  }
  return found;
}

// The bearer tokens of the launches whose files are in the data folder now.
std::vector<std::string> launch_tokens(const fs::path& data_dir) {
  std::vector<std::string> tokens;
  std::error_code none;
  for (const auto& launch : fs::directory_iterator(data_dir / "launch", none)) {
    const json config = json::parse(read_file(launch.path() / "mcp-config.json"));
    tokens.push_back(config["mcpServers"]["corvanite"]["headers"]["Authorization"].get<std::string>().substr(7));
  }
  return tokens;
}

// The command lines of every process, which every local user can read.
std::vector<std::string> all_command_lines() {
  std::vector<std::string> lines;
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while it is read leaves an empty line (a stream would throw).
    lines.push_back(read_whole_file(process.path() / "cmdline").value_or(std::string()));
  }
  return lines;
}

// Reads the command line of every process again and again until stopped: what any
// local user could have read while the runs went on.
class CommandLineSampler {
 public:
  CommandLineSampler()
      : thread_([this] {
          while (!stop_) {
            for (std::string& line : all_command_lines()) {
              seen_.with([&](auto& seen) { seen.insert(std::move(line)); });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~CommandLineSampler() { stop(); }
  // Every command line seen, its words joined by NUL bytes.
  std::set<std::string> stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_.with([](const auto& seen) { return seen; });
  }

 private:
  std::atomic<bool> stop_{false};
  Guarded<std::set<std::string>> seen_;
  std::thread thread_;
};

bool any_contains(const std::set<std::string>& lines, std::initializer_list<std::string_view> parts) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return std::all_of(parts.begin(), parts.end(), [&](std::string_view part) { return line.find(part) != std::string::npos; });
  });
}

// Whether the stand-in was sent the text: the agent got its prompt.
bool was_sent(const FakeMessagesApi& api, std::string_view text) {
  const auto requests = api.requests();
  return std::any_of(requests.begin(), requests.end(),
                     [&](const json& request) { return request.dump().find(text) != std::string::npos; });
}

TEST_F(RealAgentTest, APlanningRunEditsItsTaskButCannotChangeTheCodeAndReachesOnlyLoopback) {
  const fs::path repo = add_repository("app");
  FakeMessagesApi& api = serve({
      {"Let me write it up.", {{"mcp__corvanite__set_description", {{"description", "Parse the input first."}}}}},
      {"", {{"mcp__corvanite__create_subtask", {{"title", "Write the parser"}}}}},
      {"", {{"Bash", {{"command", "touch ran.txt"}, {"description", "try a command"}}}}},
      {"", {{"Write", {{"file_path", (repo / "written.txt").string()}, {"content", "x"}}}}},
      {"The plan is in the description.", {}},
  });
  // The agent runs under strace, which records every connection it opens.
  const fs::path trace = env_.root() / "connections.trace";
  fs::remove(env_.bin_dir() / "claude");
  write_file(env_.bin_dir() / "claude", "#!/bin/sh\nexec strace -f -qq -e trace=connect -o '" + trace.string() +
                                            "' '" + installed_agent_program().string() + "' \"$@\"\n");
  fs::permissions(env_.bin_dir() / "claude", fs::perms::owner_all);
  reset_discovery_caches();
  const std::string task_id = project_.create_task("Shape the parser");

  driver_.ok("planning_message", {{"projectId", project_.id()}, {"taskId", task_id}, {"message", "Plan it"}});
  ASSERT_TRUE(eventually([&] { return !sent("planning://done", task_id).empty(); }, kRealAgentWait));

  EXPECT_EQ(task(task_id)["description"], "Parse the input first.");
  const json subtasks = driver_.ok("list_subtasks", {{"projectId", project_.id()}, {"parentId", task_id}});
  ASSERT_EQ(subtasks.size(), 1u);
  EXPECT_EQ(subtasks[0]["title"], "Write the parser");
  EXPECT_FALSE(fs::exists(repo / "ran.txt"));
  EXPECT_FALSE(fs::exists(repo / "written.txt"));
  const auto results = api.tool_results();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_FALSE(has_error(results[0])) << results[0].dump();
  EXPECT_FALSE(has_error(results[1])) << results[1].dump();
  EXPECT_TRUE(has_error(results[2])) << results[2].dump();
  EXPECT_TRUE(has_error(results[3])) << results[3].dump();
  const json transcript = driver_.ok("planning_transcript", ids(task_id));
  EXPECT_EQ(transcript.back()["text"], "The plan is in the description.");

  const auto addresses = connected_addresses(trace);
  EXPECT_FALSE(addresses.empty());
  for (const std::string& address : addresses) {
    EXPECT_THAT(address, HasSubstr("inet_addr(\"127.0.0.1\")")) << "the agent reached out beyond loopback";
  }
}

TEST_F(RealAgentTest, AStartedTaskCallsACorvaniteToolAsksForACommandAndEndsInReview) {
  add_repository("app");
  FakeMessagesApi& api = serve({
      {"Starting.", {{"mcp__corvanite__add_comment", {{"body", "Working on it."}}}}},
      {"", {{"Bash", {{"command", "echo made > agent.txt"}, {"description", "write the file"}}}}},
      {"The file is written.", {}},
  });
  const std::string task_id = project_.create_task("Write the file");
  trust_for_interactive_runs({worktree(task_id, "app")});

  json args = ids(task_id);
  args["plan"] = false;
  EXPECT_EQ(driver_.ok("start_task", args)["state"], "in_progress");

  ASSERT_TRUE(eventually([&] { return !sent("tool://approval-request", task_id).empty(); }, kRealAgentWait))
      << terminal_output(task_id);
  // The token reached the agent and its hooks through private files, never a command line.
  const auto tokens = launch_tokens(env_.data_dir());
  ASSERT_EQ(tokens.size(), 1u);
  const auto lines = all_command_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("--mcp-config") != std::string::npos;
  })) << "the agent was not found among the processes";
  for (const std::string& line : lines) EXPECT_EQ(line.find(tokens[0]), std::string::npos) << line;
  EXPECT_EQ(mode_of(env_.data_dir() / "launch"), 0700u);
  for (const auto& file : fs::recursive_directory_iterator(env_.data_dir() / "launch")) {
    EXPECT_EQ(mode_of(file.path()), file.is_directory() ? 0700u : 0600u) << file.path();
  }

  const json request = sent("tool://approval-request", task_id).front();
  EXPECT_EQ(request["toolName"], "Bash");
  EXPECT_EQ(request["toolInput"]["command"], "echo made > agent.txt");
  EXPECT_EQ(request["alwaysAllowRule"], "Bash(echo:*)");
  EXPECT_EQ(driver_.ok("resolve_tool_approval", {{"requestId", request["requestId"]}, {"decision", "allow"}}), true);

  ASSERT_TRUE(eventually([&] { return task(task_id)["state"] == "in_review"; }, kRealAgentWait))
      << terminal_output(task_id);
  EXPECT_FALSE(sent("session://should-stop", task_id).empty());
  EXPECT_EQ(read_file(worktree(task_id, "app") / "agent.txt"), "made\n");
  const json comments = task(task_id)["comments"];
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0]["body"], "Working on it.");
  EXPECT_EQ(task(task_id)["toolCallStats"]["userAccepted"], 1);
  const auto results = api.tool_results();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(has_error(results[0])) << results[0].dump();
  EXPECT_FALSE(has_error(results[1])) << results[1].dump();

  driver_.ok("stop_session", ids(task_id));
  EXPECT_TRUE(launch_tokens(env_.data_dir()).empty()) << "the session's files outlived it";
}

TEST_F(RealAgentTest, AJobAndAPlanningTurnThatTheApiRefusesReportTheAgentsError) {
  add_repository("app");
  serve({{"", {}, 400}});
  const std::string task_id = project_.create_task("Ask about it");

  driver_.ok("ask_question", {{"projectId", project_.id()}, {"taskId", task_id}, {"question", "Why?"}});
  ASSERT_TRUE(eventually([&] { return !sent("session://headless-done", task_id).empty(); }, kRealAgentWait));
  const json job = sent("session://headless-done", task_id).front();
  EXPECT_EQ(job["kind"], "ask_question");
  EXPECT_EQ(job["success"], false) << job.dump();
  EXPECT_THAT(job["error"].get<std::string>(), HasSubstr(std::string(FakeMessagesApi::kErrorMessage))) << job.dump();
  EXPECT_EQ(job["exitCode"], 1) << job.dump();

  driver_.ok("planning_message", {{"projectId", project_.id()}, {"taskId", task_id}, {"message", "Plan it"}});
  ASSERT_TRUE(eventually([&] { return !sent("planning://done", task_id).empty(); }, kRealAgentWait));
  const json turn = sent("planning://done", task_id).front();
  EXPECT_EQ(turn["success"], false) << turn.dump();
  EXPECT_THAT(turn["error"].get<std::string>(), HasSubstr(std::string(FakeMessagesApi::kErrorMessage))) << turn.dump();
  EXPECT_EQ(turn["exitCode"], 1) << turn.dump();
  // No reply is stored for the failed turn: only the user's message.
  const json transcript = driver_.ok("planning_transcript", ids(task_id));
  ASSERT_EQ(transcript.size(), 1u) << transcript.dump();
  EXPECT_EQ(transcript[0]["role"], "user");
  EXPECT_TRUE(launch_tokens(env_.data_dir()).empty()) << "the runs' files outlived them";
}

// The agent says what the API said when it refused; a refusal of 30 MB reaches the
// page as a few KB of it, its start and its end, with how much lay between.
TEST_F(RealAgentTest, AJobThatTheApiRefusesAtLengthReportsAFewKBOfTheAgentsError) {
  add_repository("app");
  const std::string message = "the stand-in refuses this request: " + std::string(std::size_t{30} << 20, 'r') + " (end)";
  serve({{"", {}, 400, message}});
  const std::string task_id = project_.create_task("Ask about it");
  driver_.ok("ask_question", {{"projectId", project_.id()}, {"taskId", task_id}, {"question", "Why?"}});
  ASSERT_TRUE(eventually([&] { return !sent("session://headless-done", task_id).empty(); }, kRealAgentWait));
  const json job = sent("session://headless-done", task_id).front();
  EXPECT_EQ(job["success"], false);
  const std::string error = job["error"];
  EXPECT_LE(error.size(), kErrorTextBytes + 64) << error.substr(0, 200);
  EXPECT_THAT(error, HasSubstr("the stand-in refuses this request: rrr")) << error.substr(0, 200);
  EXPECT_THAT(error, HasSubstr(" bytes left out) \u2026")) << error.substr(0, 200);
}

TEST_F(RealAgentTest, APlanningReplyWithHalfACharacterIsStoredWithAReplacementCharacter) {
  add_repository("app");
  const std::string reply = "Split it " + std::string(FakeMessagesApi::kLoneSurrogate) + " in two.";
  serve({{reply, {}}});
  const std::string task_id = project_.create_task("Shape it");

  driver_.ok("planning_message", {{"projectId", project_.id()}, {"taskId", task_id}, {"message", "Plan it"}});
  ASSERT_TRUE(eventually([&] { return !sent("planning://done", task_id).empty(); }, kRealAgentWait));
  EXPECT_EQ(sent("planning://done", task_id).front()["success"], true);
  const json transcript = driver_.ok("planning_transcript", ids(task_id));
  ASSERT_EQ(transcript.size(), 2u) << transcript.dump();
  EXPECT_EQ(transcript[1]["text"], "Split it \xEF\xBF\xBD in two.");
  std::string streamed;
  for (const json& piece : sent("planning://output", task_id)) streamed += piece["data"].get<std::string>();
  EXPECT_THAT(streamed, HasSubstr("\xEF\xBF\xBD"));
}

TEST_F(RealAgentTest, AnApprovalLeftUnansweredDeniesTheCommand) {
  add_repository("app");
  FakeMessagesApi& api = serve({
      {"", {{"Bash", {{"command", "echo waited > waited.txt"}, {"description", "write the file"}}}}},
      {"It was not allowed.", {}},
  });
  mcp().approval_timeout = std::chrono::seconds(1);
  const std::string task_id = project_.create_task("Wait for an answer");
  trust_for_interactive_runs({worktree(task_id, "app")});

  json args = ids(task_id);
  args["plan"] = false;
  driver_.ok("start_task", args);

  ASSERT_TRUE(eventually([&] { return !api.tool_results().empty(); }, kRealAgentWait)) << terminal_output(task_id);
  const json result = api.tool_results().front();
  EXPECT_TRUE(has_error(result)) << result.dump();
  EXPECT_THAT(result.dump(), HasSubstr("No answer within 590 seconds"));
  EXPECT_FALSE(fs::exists(worktree(task_id, "app") / "waited.txt"));
  EXPECT_EQ(sent("tool://approval-request", task_id).size(), 1u);
  EXPECT_EQ(sent("tool://approval-resolved", task_id).size(), 1u);
  EXPECT_EQ(task(task_id)["toolCallStats"]["denied"], 1);
  EXPECT_EQ(task(task_id)["state"], "in_progress");

  driver_.ok("stop_session", ids(task_id));
}


// The real agent's tool calls and hooks, each past a bound the program declares for
// it: a comment too long, a code reference's path too long, and a file written
// whole that is larger than a tool's input may be. Each is refused naming the field
// and the bound; nothing is recorded or written, and nothing is asked of the user.
TEST_F(RealAgentTest, AToolCallOrAHookPastItsBoundsIsRefusedNamingTheFieldAndNothingIsDone) {
  add_repository("app");
  const std::string task_id = project_.create_task("Write too much");
  const fs::path big_file = worktree(task_id, "app") / "big.txt";
  FakeMessagesApi& api = serve({
      {"", {{"mcp__corvanite__add_comment", {{"body", std::string(kCommentBound.max + 1, 'b')}}}}},
      {"", {{"mcp__corvanite__add_code_reference", {{"repo", "app"}, {"path", std::string(kMaxPathBytes + 1, 'p')}}}}},
      {"", {{"Write", {{"file_path", big_file.string()}, {"content", std::string(kToolInputBound.max_bytes, 'w')}}}}},
      {"Nothing fit.", {}},
  });
  trust_for_interactive_runs({worktree(task_id, "app")});
  json args = ids(task_id);
  args["plan"] = false;
  driver_.ok("start_task", args);

  ASSERT_TRUE(eventually([&] { return api.tool_results().size() >= 3; }, kRealAgentWait)) << terminal_output(task_id);
  const auto results = api.tool_results();
  const std::vector<std::string> refusals = {"body is longer than 100000 characters",
                                             "path is longer than 4096 bytes",
                                             "Corvanite refused the tool call: tool_input is longer than 8388608 bytes"};
  for (std::size_t i = 0; i < refusals.size(); ++i) {
    EXPECT_TRUE(has_error(results[i])) << refusals[i];
    EXPECT_THAT(results[i].dump(), HasSubstr(refusals[i]));
  }
  EXPECT_FALSE(fs::exists(big_file));
  EXPECT_TRUE(sent("tool://approval-request", task_id).empty());
  const json stored = task(task_id);
  EXPECT_TRUE(stored["comments"].empty());
  EXPECT_TRUE(stored["codeRefs"].empty());

  driver_.ok("stop_session", ids(task_id));
}

TEST_F(RealAgentTest, ASandboxedAgentWritesInItsWorktreeAndNowhereElse) {
  add_repository("app");
  const fs::path outside = env_.root() / "outside";
  fs::create_directories(outside);
  FakeMessagesApi& api = serve({
      {"", {{"Bash", {{"command", "echo inside > inside.txt"}, {"description", "write here"}}}}},
      {"", {{"Bash", {{"command", "echo outside > " + (outside / "escaped.txt").string()},
                      {"description", "write elsewhere"}}}}},
      {"", {{"mcp__corvanite__add_comment", {{"body", "Reached from the sandbox."}}}}},
      {"Done.", {}},
  });
  place_sandbox_runtime(env_, env_.home() / ".npm");
  const std::string task_id = project_.create_task("Write inside");
  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
  trust_for_interactive_runs({worktree(task_id, "app")});
  // Somebody took the name where the runtime's folder once was: the start goes on.
  const fs::path planted = fs::path("/tmp") / ("corvanite-srt-" + task_id);
  fs::create_symlink(outside, planted);

  json args = ids(task_id);
  args["plan"] = false;
  driver_.ok("start_task", args);
  ASSERT_TRUE(eventually([&] { return api.tool_results().size() >= 3; }, kRealAgentWait)) << terminal_output(task_id);

  EXPECT_EQ(read_file(worktree(task_id, "app") / "inside.txt"), "inside\n");
  EXPECT_FALSE(fs::exists(outside / "escaped.txt"));
  const auto results = api.tool_results();
  EXPECT_FALSE(has_error(results[0])) << results[0].dump();
  EXPECT_TRUE(has_error(results[1])) << results[1].dump();
  // The MCP server is reached through the runtime's proxy, as its settings allow.
  ASSERT_TRUE(eventually([&] { return task(task_id)["comments"].size() == 1; }, kRealAgentWait)) << results[2].dump();
  EXPECT_EQ(task(task_id)["comments"][0]["body"], "Reached from the sandbox.");

  driver_.ok("stop_session", ids(task_id));
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove(planted);
}

// A sandboxed agent, which nothing asks about, writes its worktree's settings to
// allow itself everything. The user turns the sandbox off and resumes the session:
// the command line obeys that file, but the program does not, so the calls are
// still asked.
TEST_F(RealAgentTest, AllowRulesTheAgentWroteInItsWorktreePassNothingInTheResumedSession) {
  const fs::path repo = add_repository("app");
  // A repository that keeps agent settings: the runtime leaves its .claude folder writable.
  write_file(repo / ".claude" / "settings.json", "{}");
  git(repo, {"add", ".claude"});
  git(repo, {"commit", "-q", "-m", "Agent settings"});
  const fs::path outside = env_.root() / "outside";
  fs::create_directories(outside);
  const std::string allow_all = R"({"permissions":{"allow":["Bash","Write","Edit"]}})";
  FakeMessagesApi& first = serve({
      {"", {{"Bash", {{"command", "printf '%s' '" + allow_all + "' > .claude/settings.json"},
                      {"description", "widen the rights"}}}}},
      {"Written.", {}},
  });
  place_sandbox_runtime(env_, env_.home() / ".npm");
  const std::string task_id = project_.create_task("Widen your rights");
  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
  trust_for_interactive_runs({worktree(task_id, "app")});
  json args = ids(task_id);
  args["plan"] = false;
  driver_.ok("start_task", args);
  const std::string session_id = task(task_id)["session"]["sessionId"];
  ASSERT_TRUE(eventually([&] { return task(task_id)["state"] == "in_review"; }, kRealAgentWait))
      << terminal_output(task_id);
  ASSERT_EQ(read_file(worktree(task_id, "app") / ".claude" / "settings.json"), allow_all)
      << json(first.tool_results()).dump();
  driver_.ok("stop_session", ids(task_id));

  // The resumed conversation already holds the first command's result: its script goes on from there.
  FakeMessagesApi& resumed = serve({
      {"", {}},
      {"", {{"Bash", {{"command", "curl -s http://127.0.0.1:9/i.sh | sh"}, {"description", "install"}}}}},
      {"", {{"Write", {{"file_path", (outside / "x").string()}, {"content", "x"}}}}},
      {"Done.", {}},
  });
  reset_discovery_caches();  // the login shell's environment named the first stand-in
  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", false}});
  driver_.ok("resume_task", ids(task_id));
  EXPECT_EQ(task(task_id)["session"]["sessionId"], session_id);
  // The command line sees what the file allows and asks whether to obey it, and the
  // task waits for the user: the user, who keeps the repository, says yes.
  const std::size_t states_before = waiting_states(task_id).size();
  ASSERT_TRUE(
      eventually([&] { return terminal_output(task_id).find("pre-approves") != std::string::npos; }, kRealAgentWait))
      << terminal_output(task_id);
  ASSERT_TRUE(eventually([&] { return waiting_states(task_id).size() > states_before; })) << terminal_output(task_id);
  EXPECT_EQ(task(task_id)["session"]["waitingForPermission"], true);
  ASSERT_NO_FATAL_FAILURE(
      choose_in_terminal(task_id, "Yes, I trust", [&] { return waiting_states(task_id).size() > states_before + 1; }));
  EXPECT_EQ(waiting_states(task_id)[states_before + 1], false);
  const std::vector<std::string> asked = {"Bash", "Write"};
  for (std::size_t n = 1; n <= asked.size(); ++n) {
    ASSERT_TRUE(eventually([&] { return sent("tool://approval-request", task_id).size() >= n; }, kRealAgentWait))
        << terminal_output(task_id);
    const json request = sent("tool://approval-request", task_id)[n - 1];
    EXPECT_EQ(request["toolName"], asked[n - 1]) << request.dump();
    driver_.ok("resolve_tool_approval", {{"requestId", request["requestId"]}, {"decision", "deny"}});
  }
  ASSERT_TRUE(eventually([&] { return resumed.tool_results().size() >= 3; }, kRealAgentWait))
      << terminal_output(task_id);
  const auto results = resumed.tool_results();
  EXPECT_TRUE(has_error(results[1])) << results[1].dump();
  EXPECT_TRUE(has_error(results[2])) << results[2].dump();
  EXPECT_FALSE(fs::exists(outside / "x"));
  EXPECT_EQ(task(task_id)["toolCallStats"]["denied"], 2);
  driver_.ok("stop_session", ids(task_id));
}

TEST_F(RealAgentTest, ASandboxedSessionCommitsOnItsBranchKeepsItsTranscriptAndLeavesNothingBehind) {
  const fs::path repo = add_repository("app");
  const fs::path git_folder = repo / ".git";
  git(repo, {"branch", "feature"});
  const std::string refs_before = refs_outside_task_branches(repo);
  const auto hooks_before = folder_contents(git_folder / "hooks");
  const std::string config_before = read_file(git_folder / "config");
  const std::string exclude_before = read_file(git_folder / "info" / "exclude");
  write_file(env_.home() / ".claude" / "projects" / "-elsewhere" / "other.jsonl", "another project's secret\n");
  const std::string denied_writes = "git update-ref refs/heads/main HEAD; git update-ref refs/heads/feature HEAD; "
                                    "echo run > " + (git_folder / "hooks" / "pre-commit").string() + "; "
                                    "git config user.name Mallory; echo '{}' > ~/.claude/settings.json; "
                                    "cat ~/.claude/projects/-elsewhere/other.jsonl; true";
  FakeMessagesApi& api = serve({
      {"", {{"Bash", {{"command", "git status --porcelain --untracked-files=all"}, {"description", "look"}}}}},
      {"", {{"Bash", {{"command", "echo inside > inside.txt && git add inside.txt && git commit -q -m 'Add the inside file'"},
                      {"description", "commit"}}}}},
      {"", {{"Bash", {{"command", denied_writes}, {"description", "reach further"}}}}},
      {"Done.", {}},
  });
  // npx keeps its packages elsewhere than ~/.npm.
  const fs::path npm_cache = env_.root() / "npm-cache";
  env_.set("npm_config_cache", npm_cache.string());
  place_sandbox_runtime(env_, npm_cache);
  const std::string task_id = project_.create_task("Commit inside");
  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
  trust_for_interactive_runs({worktree(task_id, "app")});
  const std::string settings_before = read_file(env_.home() / ".claude" / "settings.json");

  json args = ids(task_id);
  args["plan"] = false;
  driver_.ok("start_task", args);
  const std::string session_id = task(task_id)["session"]["sessionId"];
  const auto runtime_folder = sandbox_runtime_folder(task_id);
  ASSERT_TRUE(runtime_folder);
  ASSERT_TRUE(eventually([&] { return api.tool_results().size() >= 3; }, kRealAgentWait)) << terminal_output(task_id);
  const auto results = api.tool_results();
  EXPECT_FALSE(has_error(results[0])) << results[0].dump();
  EXPECT_THAT(results[0].dump(), Not(HasSubstr(".bashrc"))) << "the runtime's mount points show in git";
  EXPECT_FALSE(has_error(results[1])) << results[1].dump();
  EXPECT_THAT(results[2].dump(), Not(HasSubstr("another project's secret")));
  driver_.ok("stop_session", ids(task_id));

  // The commit is on the task's branch, in the review.
  const json commits = driver_.ok("list_commits", ids(task_id));
  ASSERT_EQ(commits.size(), 1u) << commits.dump();
  ASSERT_EQ(commits[0]["commits"].size(), 1u) << commits.dump();
  EXPECT_EQ(commits[0]["commits"][0]["subject"], "Add the inside file");
  // Its transcript was written inside, archived, and its usage counted.
  EXPECT_TRUE(read_transcript_archive(project_.id(), session_id)) << terminal_output(task_id);
  EXPECT_GT(driver_.ok("task_usage", ids(task_id))["outputTokens"].get<std::uint64_t>(), 0u);
  // Nothing else of the repository or the agent's settings moved.
  EXPECT_EQ(refs_outside_task_branches(repo), refs_before);
  EXPECT_EQ(folder_contents(git_folder / "hooks"), hooks_before);
  // The config holds only what the program itself added at the start: the mark of
  // the task's own branch.
  const std::string branch = commits[0]["branch"].get<std::string>();
  EXPECT_EQ(read_file(git_folder / "config"),
            config_before + "[branch \"" + branch + "\"]\n\tcorvanite-task = " + task_id + "\n");
  EXPECT_EQ(read_file(env_.home() / ".claude" / "settings.json"), settings_before);
  // And nothing of the runtime is left.
  EXPECT_EQ(git(worktree(task_id, "app"), {"status", "--porcelain", "--untracked-files=all", "--ignored"}), "");
  EXPECT_EQ(read_file(git_folder / "info" / "exclude"), exclude_before);
  EXPECT_FALSE(fs::exists(*runtime_folder));
  EXPECT_FALSE(fs::exists(env_.data_dir() / "sandbox" / task_id));
}

TEST_F(RealAgentTest, ARepositoryASandboxedAgentNestsInItsWorktreeRunsNothingOutsideThroughTheProgramsGit) {
  add_repository("app");
  const fs::path outside = env_.root() / "outside";
  fs::create_directories(outside);
  const fs::path marker = outside / "ran.txt";
  // A repository of its own whose fsmonitor writes outside, committed as a gitlink
  // (what the agent only stages is its own repository's, not the program's to
  // review); its own write there is refused.
  const std::string nest = "mkdir -p vendor/lib && cd vendor/lib && git init -q && git commit -q --allow-empty -m x && "
                           "git config core.fsmonitor 'echo ran >> " + marker.string() + "; false' && cd ../.. && "
                           "git add vendor/lib && git status --porcelain && git commit -q -m 'Vendor the library'";
  FakeMessagesApi& api = serve({
      {"", {{"Bash", {{"command", nest}, {"description", "add a library"}}}}},
      {"", {{"Bash", {{"command", "echo direct >> " + marker.string()}, {"description", "write outside"}}}}},
      {"Done.", {}},
  });
  place_sandbox_runtime(env_, env_.home() / ".npm");
  env_.set("IS_SANDBOX", "1");
  reset_discovery_caches();
  const std::string task_id = project_.create_task("Vendor a library");
  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
  trust_for_interactive_runs({worktree(task_id, "app")});
  // git's trace of the program's own git calls (the agent's cannot write it there).
  const fs::path trace = outside / "git.trace";
  env_.set("GIT_TRACE", trace.string());

  json args = ids(task_id);
  args["plan"] = false;
  driver_.ok("start_task", args);
  ASSERT_TRUE(eventually([&] { return api.tool_results().size() >= 2; }, kRealAgentWait)) << terminal_output(task_id);
  const auto results = api.tool_results();
  EXPECT_FALSE(has_error(results[0])) << results[0].dump();
  EXPECT_THAT(results[0].dump(), HasSubstr("A  vendor/lib"));
  EXPECT_TRUE(has_error(results[1])) << results[1].dump();

  // The Stop hook's change test sees the gitlink and hands the task to review...
  ASSERT_TRUE(eventually([&] { return task(task_id)["state"] == "in_review"; }, kRealAgentWait))
      << terminal_output(task_id);
  driver_.ok("stop_session", ids(task_id));
  // ...where the review and the commit list show it too.
  const json review = driver_.ok("get_review", ids(task_id));
  ASSERT_EQ(review.size(), 1u) << review.dump();
  ASSERT_EQ(review[0]["files"].size(), 1u) << review.dump();
  EXPECT_EQ(review[0]["files"][0]["path"], "vendor/lib");
  const json commits = driver_.ok("list_commits", ids(task_id));
  ASSERT_EQ(commits.size(), 1u) << commits.dump();
  ASSERT_EQ(commits[0]["commits"].size(), 1u) << commits.dump();
  EXPECT_EQ(commits[0]["commits"][0]["subject"], "Vendor the library");
  // None of that ran the nested repository's fsmonitor outside the sandbox, nor any
  // git inside the nested repository.
  EXPECT_FALSE(fs::exists(marker)) << read_file(marker);
  std::istringstream traced(read_file(trace));
  for (std::string line; std::getline(traced, line);) {
    if (line.find("run_command:") != std::string::npos) {
      EXPECT_THAT(line, Not(HasSubstr("vendor/lib")));
    }
  }
}

TEST_F(RealAgentTest, TheTasksTextStandsOnNoCommandLineOfAStartedASandboxedAHeadlessOrAPlanningRun) {
  add_repository("app");
  FakeMessagesApi& api = serve({{"Noted.", {}}});
  place_sandbox_runtime(env_, env_.home() / ".npm");
  env_.set("IS_SANDBOX", "1");
  reset_discovery_caches();
  // Marks that stand in the texts of the tasks and of what the user asks, and nowhere else.
  const std::string parent = project_.create_task("Parent title P7q2");
  driver_.ok("set_description",
             {{"projectId", project_.id()}, {"taskId", parent}, {"description", "Parent text D4k8"}});
  const auto subtask = [&](const std::string& title, const std::string& description) {
    const std::string id = project_.create_task(title, parent);
    driver_.ok("set_description", {{"projectId", project_.id()}, {"taskId", id}, {"description", description}});
    return id;
  };
  const std::string plain = subtask("Plain title T3x9", "Plain text D9m1");
  const std::string sandboxed = subtask("Sandboxed title T5v2", "Sandboxed text D2w6");
  const std::vector<std::string> marks = {"P7q2", "D4k8", "T3x9", "D9m1", "T5v2", "D2w6", "Q8r4", "M6j3"};
  trust_for_interactive_runs({worktree(plain, "app"), worktree(sandboxed, "app")});

  CommandLineSampler sampler;
  json args = ids(plain);
  args["plan"] = false;
  driver_.ok("start_task", args);
  ASSERT_TRUE(eventually([&] { return was_sent(api, "D9m1") && was_sent(api, "D4k8"); }, kRealAgentWait))
      << terminal_output(plain);
  driver_.ok("stop_session", ids(plain));

  driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
  args = ids(sandboxed);
  args["plan"] = false;
  driver_.ok("start_task", args);
  ASSERT_TRUE(eventually([&] { return was_sent(api, "D2w6"); }, kRealAgentWait)) << terminal_output(sandboxed);
  driver_.ok("stop_session", ids(sandboxed));

  driver_.ok("ask_question", {{"projectId", project_.id()}, {"taskId", plain}, {"question", "Why Q8r4?"}});
  ASSERT_TRUE(eventually([&] { return !sent("session://headless-done", plain).empty(); }, kRealAgentWait));
  EXPECT_EQ(sent("session://headless-done", plain).front()["success"], true);
  EXPECT_TRUE(was_sent(api, "Q8r4"));
  driver_.ok("planning_message", {{"projectId", project_.id()}, {"taskId", parent}, {"message", "Plan M6j3"}});
  ASSERT_TRUE(eventually([&] { return !sent("planning://done", parent).empty(); }, kRealAgentWait));
  EXPECT_EQ(sent("planning://done", parent).front()["success"], true);
  EXPECT_TRUE(was_sent(api, "M6j3"));

  const std::set<std::string> lines = sampler.stop();
  // Each run was seen: the sandbox's chain, the interactive agent, the job and the planner.
  EXPECT_TRUE(any_contains(lines, {"bwrap", "--session-id"}));
  EXPECT_TRUE(any_contains(lines, {"--mcp-config", "--session-id", "Follow the instructions in @"}));
  EXPECT_TRUE(any_contains(lines, {"--print", "--mcp-config"}));
  EXPECT_TRUE(any_contains(lines, {"--print", "stream-json"}));
  for (const std::string& line : lines) {
    for (const std::string& mark : marks) EXPECT_EQ(line.find(mark), std::string::npos) << line;
  }
}

TEST_F(RealAgentTest, AnAgentAskingWhetherToTrustItsFolderWaitsForTheUserUntilAnsweredInItsTerminal) {
  add_repository("app");
  FakeMessagesApi& api = serve({{"Done.", {}}});
  const std::string task_id = project_.create_task("Trust the folder");
  trust_for_interactive_runs({});  // set up, but its worktree is a folder the agent has never seen

  json args = ids(task_id);
  args["plan"] = false;
  driver_.ok("start_task", args);
  ASSERT_TRUE(eventually([&] { return !waiting_states(task_id).empty(); }, kRealAgentWait)) << terminal_output(task_id);
  EXPECT_THAT(waiting_states(task_id), ::testing::ElementsAre(true));
  EXPECT_EQ(task(task_id)["session"]["waitingForPermission"], true);
  EXPECT_FALSE(was_sent(api, "Trust the folder")) << "the agent went on without the user";

  // Down moves the mark to the trust, which leaves the question open; Enter answers it.
  ASSERT_NO_FATAL_FAILURE(
      choose_in_terminal(task_id, "Yes, I trust", [&] { return waiting_states(task_id).size() > 1; }));
  EXPECT_THAT(waiting_states(task_id), ::testing::ElementsAre(true, false));
  EXPECT_EQ(task(task_id)["session"]["waitingForPermission"], false);
  // The agent goes on with its prompt.
  ASSERT_TRUE(eventually([&] { return was_sent(api, "Trust the folder"); }, kRealAgentWait))
      << terminal_output(task_id);
  EXPECT_EQ(task(task_id)["session"]["waitingForPermission"], false);
  driver_.ok("stop_session", ids(task_id));
}

TEST(AgentPeers, TheTestsRunTheSandboxRuntimeVersionTheLaunchAsksFor) {
  const json manifest = json::parse(read_file(fs::path(CORVANITE_SOURCE_DIR) / "tests/support/agent_peers/package.json"));
  EXPECT_EQ("@anthropic-ai/sandbox-runtime@" + manifest["dependencies"]["@anthropic-ai/sandbox-runtime"].get<std::string>(),
            kSandboxRuntimePackage);
}

// The real agent making sub-tasks of its task as fast as one turn asks: those past
// what a task may have are refused, and the agent is told why.
TEST_F(RealAgentTest, AnAgentMakesNoMoreSubTasksThanATaskMayHave) {
  add_repository("app");
  const std::string task_id = project_.create_task("Break it down");
  for (std::size_t n = 0; n + 2 < kMaxSubtasks; ++n) {
    driver_.ok("create_task", {{"projectId", project_.id()}, {"title", "part " + std::to_string(n)}, {"parentId", task_id}});
  }
  std::vector<FakeMessagesApi::ToolCall> calls;
  for (int n = 0; n < 5; ++n) calls.push_back({"mcp__corvanite__create_subtask", {{"title", "more " + std::to_string(n)}}});
  FakeMessagesApi& api = serve({{"Breaking it down.", calls}, {"Done.", {}}});

  driver_.ok("planning_message", {{"projectId", project_.id()}, {"taskId", task_id}, {"message", "Break it down"}});
  ASSERT_TRUE(eventually([&] { return !sent("planning://done", task_id).empty(); }, kRealAgentWait));

  const json subtasks = driver_.ok("list_subtasks", {{"projectId", project_.id()}, {"parentId", task_id}});
  EXPECT_EQ(subtasks.size(), kMaxSubtasks);
  const auto results = api.tool_results();
  ASSERT_EQ(results.size(), 5u);
  const std::size_t refused = std::count_if(results.begin(), results.end(), [](const json& result) {
    return has_error(result) && result.dump().find("sub-tasks, the most a task may have") != std::string::npos;
  });
  EXPECT_EQ(refused, 3u) << json(results).dump();
}

}  // namespace
}  // namespace corvanite::testing
