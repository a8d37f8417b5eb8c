#include "agent/agent_launch.h"
#include "agent/agent_runtime.h"
#include "agent/agent_tool_access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/discovery.h"
#include "support/file_mode.h"
#include "support/test_environment.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::mode_of;

const std::string kUrl = "http://127.0.0.1:4321/mcp";
const std::string kToken = "tok-1";

// The words of a launch whose tool access lies in the files of this fixed folder.
const fs::path kFiles = "/d/launch/f";
ToolAccessFiles tool_files() { return {.folder = nullptr, .mcp_config = kFiles / "mcp.json", .hook_settings = kFiles / "hooks.json"}; }
std::vector<std::string> tool_words() { return interactive_tool_access_words(tool_files()); }

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(AgentToolAccessTest, HookUrlDropsOnlyAnExactTrailingMcp) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://127.0.0.1:9/mcp", "http://127.0.0.1:9/hook"},
      {"http://127.0.0.1:9/mcp/", "http://127.0.0.1:9/mcp//hook"},
      {"http://127.0.0.1:9/MCP", "http://127.0.0.1:9/MCP/hook"},
      {"/mcp", "/hook"},
      {"mcp", "mcp/hook"},
  };
  for (const auto& [url, hook] : cases) EXPECT_EQ(hook_url(url), hook) << url;
}

TEST(AgentToolAccessTest, McpConfigurationIsCompactWithSortedKeys) {
  EXPECT_EQ(mcp_config_document(kUrl, kToken),
            R"({"mcpServers":{"corvanite":{"headers":{"Authorization":"Bearer tok-1"},"type":"http","url":"http://127.0.0.1:4321/mcp"}}})");
}

TEST(AgentToolAccessTest, HookVariantsListTheirEventsWithLongAndShortEntries) {
  const std::string hook = "http://127.0.0.1:4321/hook";
  // The header, with the token, is read from its file; the path is quoted for the shell.
  const fs::path header = "/d/my launch/hook-header";
  const auto long_command = "curl -s --max-time 600 -X POST -H @'/d/my launch/hook-header' --data-binary @- " + hook;
  const auto short_command = "curl -s --max-time 10 -X POST -H @'/d/my launch/hook-header' --data-binary @- " + hook;
  const std::string long_entry = R"({"command":")" + long_command + R"(","timeout":600,"type":"command"})";
  const std::string short_entry = R"({"command":")" + short_command + R"(","timeout":15,"type":"command"})";
  const auto group = [](const std::string& entry, const std::string& matcher = "") {
    return R"({"hooks":[)" + entry + "]" + (matcher.empty() ? "" : R"(,"matcher":")" + matcher + "\"") + "}";
  };
  EXPECT_EQ(hook_settings_document(header, hook, HookVariant::Full),
            R"({"hooks":{"Notification":[)" + group(long_entry) + R"(],"PostToolUse":[)" + group(long_entry) +
                R"(],"PreToolUse":[)" + group(long_entry, "*") + "," + group(long_entry, "ExitPlanMode") +
                R"(],"Stop":[)" + group(long_entry) + R"(],"UserPromptSubmit":[)" + group(long_entry) + "]}}");
  EXPECT_EQ(hook_settings_document(header, hook, HookVariant::Reduced),
            R"({"hooks":{"PostToolUse":[)" + group(short_entry) + R"(],"PreToolUse":[)" +
                group(long_entry, "ExitPlanMode") + R"(],"Stop":[)" + group(short_entry) + "]}}");
}

TEST(AgentToolAccessTest, InteractiveWordsNameTheFilesInTheirFixedOrder) {
  EXPECT_THAT(tool_words(), ElementsAre("--mcp-config", "/d/launch/f/mcp.json", "--settings", "/d/launch/f/hooks.json",
                                        "--allowedTools", "mcp__corvanite", "Bash(git add:*)", "Bash(git commit:*)",
                                        "Bash(git log:*)", "Bash(git status:*)", "Bash(git diff:*)"));
  EXPECT_EQ(hook_variant_for(PlainRuntime{}), HookVariant::Full);
  EXPECT_EQ(hook_variant_for(SandboxRuntime{"/usr/bin/npx", "/s.json"}), HookVariant::Reduced);
}

TEST(ToolAccessFilesTest, TheTokenLiesInPrivateFilesThatGoWithTheirFolder) {
  testing::TestEnvironment env;
  for (const std::optional<HookVariant> hooks : {std::optional<HookVariant>(HookVariant::Full), std::optional<HookVariant>()}) {
    auto folder = LaunchFiles::create();
    ASSERT_TRUE(folder) << folder.error().message();
    const fs::path path = (*folder)->folder();
    EXPECT_EQ(path.parent_path(), env.data_dir() / "launch");
    auto files = write_tool_access_files(*folder, kUrl, kToken, hooks);
    ASSERT_TRUE(files) << files.error().message();
    folder->reset();  // the files keep the folder

    EXPECT_EQ(testing::read_file(files->mcp_config), mcp_config_document(kUrl, kToken));
    std::vector<fs::path> written = {files->mcp_config};
    if (hooks) {
      ASSERT_TRUE(files->hook_settings);
      const fs::path header = path / "hook-header";
      EXPECT_EQ(testing::read_file(header), "Authorization: Bearer tok-1\n");
      EXPECT_EQ(testing::read_file(*files->hook_settings), hook_settings_document(header, hook_url(kUrl), *hooks));
      written.insert(written.end(), {header, *files->hook_settings});
    } else {
      EXPECT_FALSE(files->hook_settings);
      EXPECT_THAT(interactive_tool_access_words(*files), Not(::testing::Contains("--settings")));
    }
    for (const std::string& word : interactive_tool_access_words(*files)) EXPECT_THAT(word, Not(HasSubstr(kToken)));
    EXPECT_EQ(mode_of(env.data_dir() / "launch"), 0700u);
    EXPECT_EQ(mode_of(path), 0700u);
    for (const fs::path& file : written) EXPECT_EQ(mode_of(file), 0600u) << file;
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(path), fs::directory_iterator())),
              written.size());

    *files = {};
    EXPECT_FALSE(fs::exists(path));
  }
}

AgentLaunch full_launch() {
  return {.tool_access = tool_files(),
          .model = "opus",
          .runtime = PlainRuntime{},
          .task_id = "task-1",
          .session_id = "sess-1",
          .working_dir = "/w/app",
          .add_dirs = {"/w/lib", "/w/docs"},
          .prompt = "Do it\nnow \"please\"",
          .resume = false,
          .plan = false};
}

TEST(AgentCommandTest, WordsFollowTheLaunch) {
  const fs::path claude = "/opt/bin/claude";
  const SandboxRuntime sandbox{"/usr/bin/npx", "/data/sandbox/task-1/srt-settings.json", "/tmp/corvanite-srt-a1B2c3"};
  const std::vector<std::string> sandbox_lead = {"@anthropic-ai/sandbox-runtime@0.0.83",
                                                 "--settings",
                                                 sandbox.settings_path.string(),
                                                 "--",
                                                 "env",
                                                 "-u",
                                                 "NO_PROXY",
                                                 "-u",
                                                 "no_proxy",
                                                 claude.string(),
                                                 "--dangerously-skip-permissions"};
  const std::vector<std::string> dirs = {"--add-dir", "/w/lib", "--add-dir", "/w/docs"};
  const std::vector<std::string> ending = {"--session-id", "sess-1", "--",
                                           "Follow the instructions in @\"/data/launch/a1/prompt.md\"."};
  const struct {
    const char* name;
    std::function<void(AgentLaunch&)> change;
    std::string program;
    std::vector<std::string> words;
    std::optional<fs::path> prompt_file = "/data/launch/a1/prompt.md";
  } cases[] = {
      {"plain, everything given", [](AgentLaunch&) {}, claude.string(),
       concat({{"--model", "opus"}, dirs, tool_words(), ending})},
      {"plain in plan mode", [](AgentLaunch& l) { l.plan = true; }, claude.string(),
       concat({{"--model", "opus", "--permission-mode", "plan"}, dirs, tool_words(), ending})},
      {"sandboxed in plan mode", [&](AgentLaunch& l) { l.plan = true; l.runtime = sandbox; }, "/usr/bin/npx",
       concat({sandbox_lead, {"--model", "opus"}, dirs, tool_words(), ending})},
      {"no tool access, no model, no folders, empty prompt, resumed",
       [](AgentLaunch& l) { l.tool_access.reset(); l.model.reset(); l.add_dirs.clear(); l.prompt.clear(); l.resume = true; },
       claude.string(), {"--resume", "sess-1"}, std::nullopt},
      {"no tool access", [](AgentLaunch& l) { l.tool_access.reset(); l.add_dirs.clear(); l.model.reset(); },
       claude.string(), ending},
  };
  for (const auto& c : cases) {
    AgentLaunch launch = full_launch();
    c.change(launch);
    const TerminalCommand command = agent_command(launch, claude, {{"FROM_LOGIN", "1"}}, c.prompt_file);
    EXPECT_EQ(command.program, c.program) << c.name;
    EXPECT_THAT(command.arguments, ElementsAreArray(c.words)) << c.name;
    EXPECT_EQ(command.working_dir, "/w/app") << c.name;
    EnvironmentPairs environment = {{"FROM_LOGIN", "1"}};
    if (std::holds_alternative<SandboxRuntime>(launch.runtime)) environment.emplace_back("TMPDIR", "/tmp/corvanite-srt-a1B2c3");
    EXPECT_EQ(command.environment_overrides, environment) << c.name;
  }
}

class AgentRuntimeTest : public ::testing::Test {
 protected:
  AgentRuntimeTest() { reset_discovery_caches(); }
  ~AgentRuntimeTest() override { reset_discovery_caches(); }

  // A task id of its own: the runtime folder lies in the machine's shared /tmp.
  RuntimeRequest request(bool sandbox, std::optional<std::uint16_t> port = 4321) {
    return {.sandbox_enabled = sandbox, .image = "img", .task_id = task_id_, .task_folder = "/w/task-1",
            .launch_dir = "/w/task-1/app", .launch_files_folder = kFiles, .mcp_port = port, .mcp_url = kUrl,
            .api_key = "key"};
  }
  fs::path sandbox_folder() const { return env_.data_dir() / "sandbox" / task_id_; }
  void provide_npx() {
    testing::write_file(env_.bin_dir() / "npx", "#!/bin/sh\nexit 0\n");
    fs::permissions(env_.bin_dir() / "npx", fs::perms::owner_all);
    reset_discovery_caches();
  }
  // Only the fake-program folder: the machine's own npx must not be found.
  void hide_machine_programs() { env_.set("PATH", env_.bin_dir().string()); }

  testing::TestEnvironment env_;
  const std::string task_id_ = new_uuid();
};

TEST_F(AgentRuntimeTest, SandboxOffIsPlainAndWritesNothing) {
  provide_npx();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_agent_runtime(request(false)), AgentRuntime(PlainRuntime{}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(sandbox_folder()));
}

TEST_F(AgentRuntimeTest, SandboxOnWritesTheSettingsWithTheMcpPortLast) {
  provide_npx();
  const auto runtime = resolve_agent_runtime(request(true));
  const fs::path settings = sandbox_folder() / "srt-settings.json";
  const auto runtime_folder = sandbox_runtime_folder(task_id_);
  ASSERT_TRUE(runtime_folder);
  EXPECT_EQ(runtime, AgentRuntime(SandboxRuntime{env_.bin_dir() / "npx", settings, *runtime_folder}));
  const auto document = nlohmann::ordered_json::parse(testing::read_file(settings));
  EXPECT_EQ(document["network"]["allowedDomains"].back(), "127.0.0.1:4321");
  // The task folder and the session's own transcript folder, made beforehand, while
  // every other project's transcripts stay hidden.
  const fs::path transcripts = env_.home() / ".claude" / "projects" / "-w-task-1-app";
  EXPECT_EQ(document["filesystem"]["allowWrite"],
            nlohmann::ordered_json::array({"/w/task-1", transcripts.string()}));
  EXPECT_EQ(document["filesystem"]["denyRead"],
            nlohmann::ordered_json::array({"/", (env_.home() / ".claude" / "projects").string()}));
  EXPECT_TRUE(fs::is_directory(transcripts));
  EXPECT_EQ(document["filesystem"]["allowRead"][1], (env_.home() / ".claude").string());
  EXPECT_EQ(document["filesystem"]["allowRead"][3], (env_.home() / ".npm").string());

  EXPECT_THAT(document["filesystem"]["allowRead"], Contains(runtime_folder->string()));
  EXPECT_TRUE(fs::is_directory(*runtime_folder));
  // The agent reads its MCP configuration and hooks from the launch's files.
  EXPECT_EQ(document["filesystem"]["allowRead"].back(), kFiles.string());

  remove_sandbox_settings(task_id_);
  EXPECT_FALSE(fs::exists(sandbox_folder()));
  EXPECT_FALSE(fs::exists(*runtime_folder));
  remove_sandbox_settings("never-sandboxed");  // nothing there, nothing reported
}

TEST_F(AgentRuntimeTest, SandboxThatCannotBeHadWarnsAndRunsPlain) {
  hide_machine_programs();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_agent_runtime(request(true)), AgentRuntime(PlainRuntime{}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: sandbox enabled but neither `npx` nor `container` found on PATH for task " + task_id_ +
                ". Session will run unsandboxed.\n");
  EXPECT_FALSE(fs::exists(sandbox_folder()));

  provide_npx();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_agent_runtime(request(true, std::nullopt)), AgentRuntime(PlainRuntime{}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "warning: sandbox enabled but MCP server port not available for task " + task_id_ +
                ". Session will run unsandboxed.\n");
}

TEST(SandboxSettingsTest, TheRuntimesOwnSchemaPrettyPrintedAndWithoutHomeEntriesWhenNoHome) {
  EXPECT_EQ(sandbox_settings_text({.task_folder = "/w/t",
                                   .agent_folder = "/opt/claude/bin",
                                   .runtime_folder = "/d/sandbox/t",
                                   .api_host = "api.anthropic.com",
                                   .mcp_port = 80}),
            "{\n"
            "  \"network\": {\n"
            "    \"allowedDomains\": [\n"
            "      \"api.anthropic.com\",\n      \"statsig.anthropic.com\",\n      \"127.0.0.1:80\"\n    ],\n"
            "    \"deniedDomains\": []\n"
            "  },\n"
            "  \"filesystem\": {\n"
            "    \"denyRead\": [\n      \"/\"\n    ],\n"
            "    \"allowRead\": [\n      \"/w/t\",\n      \"/usr/lib\",\n      \"/usr/local/lib\",\n"
            "      \"/opt/homebrew\",\n      \"/usr\",\n      \"/opt/claude/bin\",\n      \"/d/sandbox/t\"\n    ],\n"
            "    \"allowWrite\": [\n      \"/w/t\"\n    ],\n"
            "    \"denyWrite\": []\n"
            "  }\n"
            "}");
}

TEST(SandboxSettingsTest, TheApiHostComesFromTheApiAddress) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {{"https://api.anthropic.com", "api.anthropic.com"},
               {"http://127.0.0.2:5000/", "127.0.0.2:5000"},
               {"https://user:pw@gateway.example:8443/v1?x=1", "gateway.example:8443"},
               {"proxy.internal", "proxy.internal"}};
  for (const auto& c : cases) EXPECT_EQ(url_host_and_port(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace corvanite
