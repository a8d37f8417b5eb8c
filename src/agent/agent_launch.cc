#include "agent/agent_launch.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/agent_tool_access.h"
#include "agent/discovery.h"
#include "agent/session_lookup.h"
#include "agent/terminal_session.h"

namespace corvanite {
namespace {

std::unexpected<Error> launch_failure(std::string message) {
  return std::unexpected(Error::other(std::move(message)));
}

}  // namespace

HookVariant hook_variant_for(const AgentRuntime& runtime) {
  return std::holds_alternative<SandboxRuntime>(runtime) ? HookVariant::Reduced : HookVariant::Full;
}

TerminalCommand agent_command(const AgentLaunch& launch, const std::filesystem::path& claude,
                              const EnvironmentPairs& login_environment) {
  TerminalCommand command{.program = claude.string(),
                          .arguments = {},
                          .working_dir = launch.working_dir,
                          .environment_overrides = login_environment};
  std::vector<std::string>& words = command.arguments;
  const auto* sandbox = std::get_if<SandboxRuntime>(&launch.runtime);
  if (sandbox != nullptr) {
    command.program = sandbox->npx_path.string();
    // Inside, the runtime sends loopback addresses past its filtering proxy, into a
    // network of the sandbox's own where the MCP server cannot be reached; without
    // that exception every connection goes through the proxy and its allowed hosts.
    words = {std::string(kSandboxRuntimePackage), "--settings", sandbox->settings_path.string(), "--", "env", "-u",
             "NO_PROXY", "-u", "no_proxy", resolved_agent_program(claude).string(), "--dangerously-skip-permissions"};
    // The runtime keeps its proxy sockets in its temporary folder, which must be one
    // the agent can read.
    command.environment_overrides.emplace_back("TMPDIR", sandbox->runtime_folder.string());
  }
  if (launch.model) words.insert(words.end(), {"--model", *launch.model});
  if (launch.plan && sandbox == nullptr) words.insert(words.end(), {"--permission-mode", "plan"});
  for (const std::string& folder : launch.add_dirs) words.insert(words.end(), {"--add-dir", folder});
  if (launch.tool_access) {
    for (std::string& word : interactive_tool_access_words(*launch.tool_access)) words.push_back(std::move(word));
  }
  words.insert(words.end(), {launch.resume ? "--resume" : "--session-id", launch.session_id});
  if (!launch.prompt.empty()) words.insert(words.end(), {"--", launch.prompt});
  return command;
}

Result<void> spawn_agent_session(SessionMap& sessions, const AppHandle& app, AgentLaunch launch) {
  if (is_session_running(sessions, launch.task_id)) {
    return launch_failure("a session is already running for task " + launch.task_id);
  }
  auto terminal = PseudoTerminal::open(kAgentTerminalSize);
  if (!terminal) return launch_failure("openpty failed: " + terminal.error());
  const auto claude = claude_path();
  if (!claude) return launch_failure(std::string(kClaudeNotFoundForLaunch));

  auto child = terminal->spawn(agent_command(launch, *claude, login_env()));
  if (!child) return launch_failure("failed to spawn claude: " + child.error());
  terminal->release_subordinate();
  auto reader = terminal->clone_reader();
  if (!reader) return launch_failure("clone reader failed: " + reader.error());
  auto writer = terminal->take_writer();
  if (!writer) return launch_failure("take writer failed: " + writer.error());

  auto output = std::make_shared<SessionOutputBuffer>();
  insert_session(sessions, launch.task_id,
                 std::make_unique<TerminalSession>(
                     launch.session_id, std::move(*writer), std::move(*terminal), std::move(*child), output,
                     launch.tool_access ? launch.tool_access->folder : nullptr));
  try {
    std::thread(run_session_reader, app, launch.task_id,
                std::unique_ptr<ByteSource>(std::make_unique<TerminalReader>(std::move(*reader))), output)
        .detach();
  } catch (const std::system_error& error) {
    // Without its reader nobody would ever learn that the agent ended: take it back.
    kill_session(sessions, launch.task_id);
    return launch_failure(std::string("failed to start the session reader: ") + error.what());
  }
  return {};
}

}  // namespace corvanite
