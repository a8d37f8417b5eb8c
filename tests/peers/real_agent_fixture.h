// The fixture of the tests that run the real agent command line (and the real
// sandbox runtime), installed for the tests by the build, against the loopback
// stand-in of the Messages API: an isolated user whose agent reaches nothing but
// loopback, real git repositories, the MCP server on a loopback port, and the back
// end driven through its command surface as the front end drives it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_runtime.h"
#include "agent/discovery.h"
#include "agent/session_map.h"
#include "mcp/mcp_server_interface.h"
#include "store/data_dir.h"
#include "support/app_project.h"
#include "support/command_driver.h"
#include "support/eventually.h"
#include "support/fake_messages_api.h"
#include "support/git_fixture.h"
#include "support/recording_host.h"
#include "support/sandbox_runtime.h"
#include "support/temp_folder.h"
#include "support/terminal_screen.h"
#include "support/test_environment.h"

namespace corvanite::testing {

// Any key works with the stand-in; its last 20 characters are what the agent's
// configuration approves.
inline constexpr std::string_view kAgentKey = "sk-ant-api03-test-0123456789abcdefghijklmnopqrstuv";

// The agent program inside the installed package (the package's own launcher is
// only a copy of it once its install script has run).
inline std::filesystem::path installed_agent_program() {
  const std::filesystem::path packages = std::filesystem::path(CORVANITE_AGENT_PEERS_DIR) / "node_modules" / "@anthropic-ai";
  for (const char* platform : {"claude-code-linux-x64", "claude-code-linux-arm64"}) {
    if (std::filesystem::exists(packages / platform / "claude")) return packages / platform / "claude";
  }
  return packages / "claude-code" / "bin" / "claude.exe";
}

// How long to wait for what the agent does: the real agent starts in seconds, but a
// loaded machine may take much longer.
inline constexpr std::chrono::seconds kRealAgentWait{120};

// Whether the agent was told its tool call failed.
inline bool has_error(const nlohmann::json& tool_result) { return tool_result.value("is_error", false); }

// `git for-each-ref` of the repository without the task branches.
inline std::string refs_outside_task_branches(const std::filesystem::path& repo) {
  std::istringstream lines(git(repo, {"for-each-ref"}));
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("refs/heads/corvanite/") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

class RealAgentTest : public ::testing::Test {
 protected:
  RealAgentTest() {
    std::filesystem::create_symlink(installed_agent_program(), env_.bin_dir() / "claude");
    // Nothing but the stand-in: no telemetry, error reports, update checks or other
    // traffic the agent would send by itself.
    env_.set("ANTHROPIC_API_KEY", std::string(kAgentKey));
    env_.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
    env_.set("DISABLE_TELEMETRY", "1");
    env_.set("DISABLE_ERROR_REPORTING", "1");
    env_.set("DISABLE_AUTOUPDATER", "1");
    reset_discovery_caches();
  }
  ~RealAgentTest() override { reset_discovery_caches(); }

  void SetUp() override {
    driver_.app().setup(host_);  // starts the MCP server on a loopback port
    ASSERT_TRUE(mcp_endpoint_url(mcp()));
  }
  void TearDown() override {
    if (driver_.is_open()) stop_all_sessions(driver_.app().state()->sessions);
  }
  McpServerState& mcp() { return *driver_.app().state()->mcp; }

  // The stand-in, answering with the script from now on.
  FakeMessagesApi& serve(std::vector<FakeMessagesApi::Turn> script) {
    api_ = std::make_unique<FakeMessagesApi>(std::move(script));
    env_.set("ANTHROPIC_BASE_URL", api_->base_url());
    return *api_;
  }

  std::filesystem::path add_repository(const std::string& name) {
    const auto path =
        std::filesystem::canonical(make_repository_with_origin(env_.root() / "repos", name).repository);
    project_.add_repository(path);
    return path;
  }
  nlohmann::json ids(const std::string& task_id) const { return {{"projectId", project_.id()}, {"taskId", task_id}}; }
  nlohmann::json task(const std::string& task_id) { return driver_.ok("get_task", ids(task_id)); }
  std::filesystem::path worktree(const std::string& task_id, const std::string& repo) {
    return *workspace_dir(task_id) / repo;
  }

  // What an interactive agent asks on its first start, answered beforehand: the
  // onboarding done, the key approved, the folders trusted, and (for the sandbox,
  // where it skips its own prompts) the warning about that acknowledged.
  void trust_for_interactive_runs(const std::vector<std::filesystem::path>& folders) {
    write_file(env_.home() / ".claude" / "settings.json", R"({"skipDangerousModePermissionPrompt":true})");
    nlohmann::json projects = nlohmann::json::object();
    for (const auto& folder : folders) projects[folder.string()] = {{"hasTrustDialogAccepted", true}};
    const std::string key(kAgentKey);
    write_file(env_.home() / ".claude.json",
               nlohmann::json{{"hasCompletedOnboarding", true},
                              {"theme", "dark"},
                              {"customApiKeyResponses", {{"approved", {key.substr(key.size() - 20)}}, {"rejected", nlohmann::json::array()}}},
                              {"projects", projects}}
                   .dump());
  }

  std::vector<nlohmann::json> sent(const std::string& name, const std::string& task_id) const {
    std::vector<nlohmann::json> found;
    for (const nlohmann::json& payload : host_.payloads(name)) {
      if (payload.value("taskId", "") == task_id) found.push_back(payload);
    }
    return found;
  }
  std::string terminal_output(const std::string& task_id) const {
    std::string output;
    for (const auto& payload : sent("session://output", task_id)) output += payload["data"].get<std::string>();
    return output;
  }
  // Whether the task's terminal output stops growing for `quiet` within the agent's wait.
  bool output_settles(const std::string& task_id, std::chrono::milliseconds quiet = std::chrono::seconds(2)) const {
    std::size_t size = terminal_output(task_id).size();
    auto since = std::chrono::steady_clock::now();
    return eventually([&] {
      const std::size_t now_size = terminal_output(task_id).size();
      const auto now = std::chrono::steady_clock::now();
      if (now_size != size) {
        size = now_size;
        since = now;
      }
      return now - since >= quiet;
    }, kRealAgentWait);
  }
  // The waiting flags the task's session reported, in order.
  std::vector<bool> waiting_states(const std::string& task_id) const {
    std::vector<bool> states;
    for (const nlohmann::json& payload : sent("session://permission-state", task_id)) states.push_back(payload["waiting"]);
    return states;
  }
  // Chooses, in a selection list that the agent draws in the task's terminal, the
  // option whose line holds `option`: once the output has settled, Down while the
  // mark "❯" is on another line, Enter once it is on that one, until `answered`.
  // Until its own terminal queries time out (nothing answers them here) the agent
  // may draw the list afresh, the mark back on the first option, and lose what was
  // typed; it may redraw the whole list or only the mark. So the mark is read off
  // the screen each time.
  void choose_in_terminal(const std::string& task_id, std::string_view option, const std::function<bool()>& answered) {
    for (int attempt = 0; attempt < 8 && !answered(); ++attempt) {
      ASSERT_TRUE(output_settles(task_id)) << terminal_output(task_id);
      TerminalScreen screen;
      screen.read(terminal_output(task_id));
      const std::vector<std::string> lines = screen.lines();
      const auto line = std::find_if(lines.rbegin(), lines.rend(),
                                     [&](const std::string& l) { return l.find(option) != std::string::npos; });
      ASSERT_NE(line, lines.rend()) << "no option " << option << " in " << terminal_output(task_id);
      const bool marked = line->find("\u276F") != std::string::npos;
      driver_.ok("session_input", {{"taskId", task_id}, {"data", marked ? "\r" : "\x1b[B"}});
      if (marked) eventually(answered, std::chrono::seconds(5));
    }
    ASSERT_TRUE(answered()) << terminal_output(task_id);
  }

  TestEnvironment env_;
  std::unique_ptr<FakeMessagesApi> api_;
  RecordingHost host_;
  CommandDriver driver_;
  AppProject project_{driver_};
};

// The same with a shell standing in for the agent inside the real sandbox runtime
// (the fake claude's shell mode), for attacks typed from where the agent runs.
class ShellAgentTest : public RealAgentTest {
 protected:
  ShellAgentTest() {
    std::filesystem::remove(env_.bin_dir() / "claude");
    install_fake_program(env_.bin_dir(), "claude");
    env_.set("FAKE_CLAUDE_SHELL", "1");
    place_sandbox_runtime(env_, env_.home() / ".npm");
  }

  // A task of the project whose session runs sandboxed, the shell in the agent's
  // place, ready for what is typed; the project's one repository is "app".
  std::string start_shell(const std::string& title) {
    if (!repository_) repository_ = add_repository("app");
    const std::string task_id = project_.create_task(title);
    driver_.ok("set_sandbox_enabled", {{"projectId", project_.id()}, {"enabled", true}});
    nlohmann::json args = ids(task_id);
    args["plan"] = false;
    driver_.ok("start_task", args);
    EXPECT_TRUE(eventually([&] { return terminal_output(task_id).find("fake claude shell ready") != std::string::npos; },
                           kRealAgentWait))
        << terminal_output(task_id);
    return task_id;
  }

  // Types the command into the task's shell and returns what it printed.
  std::string run(const std::string& task_id, const std::string& command) {
    const std::size_t done_before = count_of(terminal_output(task_id), kShellDone);
    const std::size_t start = terminal_output(task_id).size();
    driver_.ok("session_input", {{"taskId", task_id}, {"data", command + "\r"}});
    EXPECT_TRUE(eventually([&] { return count_of(terminal_output(task_id), kShellDone) > done_before; }, kRealAgentWait))
        << command << "\n" << terminal_output(task_id);
    return terminal_output(task_id).substr(start);
  }

  static std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }

  static constexpr std::string_view kShellDone = "fake claude shell done ";
  std::optional<std::filesystem::path> repository_;
};

}  // namespace corvanite::testing
