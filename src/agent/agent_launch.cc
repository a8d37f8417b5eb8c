#include "agent/agent_launch.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "agent/agent_tool_access.h"
#include "agent/discovery.h"
#include "agent/session_lookup.h"
#include "agent/terminal_session.h"
#include "store/prompt_mention.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

std::unexpected<Error> launch_failure(std::string message) {
  return std::unexpected(Error::other(std::move(message)));
}

// The agent's mention of a file ends at a quote, and a control character would end
// its message.
bool can_be_mentioned(std::string_view path) {
  return std::none_of(path.begin(), path.end(),
                      [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Writes the launch's prompt into `folder` (made when there is none yet); none for an
// empty prompt.
Result<std::optional<fs::path>> write_prompt_file(std::shared_ptr<const LaunchFiles>& folder,
                                                  const std::string& prompt) {
  if (prompt.empty()) return std::nullopt;
  if (!folder) folder = CORVANITE_TRY(LaunchFiles::create());
  if (!can_be_mentioned(folder->folder().string())) {
    return std::unexpected(Error::io("the agent cannot be given its prompt: the path of its folder " +
                                     sanitize_utf8(folder->folder().string()) +
                                     " holds a quote or a control character"));
  }
  return CORVANITE_TRY(folder->write("prompt.md", prompt));
}

}  // namespace

HookVariant hook_variant_for(const AgentRuntime& runtime) {
  return std::holds_alternative<SandboxRuntime>(runtime) ? HookVariant::Reduced : HookVariant::Full;
}

TerminalCommand agent_command(const AgentLaunch& launch, const fs::path& claude,
                              const EnvironmentPairs& login_environment, const std::optional<fs::path>& prompt_file) {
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
  if (prompt_file) words.insert(words.end(), {"--", prompt_file_message(*prompt_file)});
  return command;
}

Result<void> spawn_agent_session(SessionMap& sessions, const AppHandle& app, AgentLaunch launch) {
  if (is_session_running(sessions, launch.task_id)) {
    return launch_failure("a session is already running for task " + launch.task_id);
  }
  SandboxHold sandbox_hold;
  if (const auto* sandbox = std::get_if<SandboxRuntime>(&launch.runtime)) {
    sandbox_hold = CORVANITE_TRY(hold_sandbox(*sandbox, launch.task_id));
  }
  std::shared_ptr<const LaunchFiles> files = launch.tool_access ? launch.tool_access->folder : nullptr;
  const std::optional<fs::path> prompt_file = CORVANITE_TRY(write_prompt_file(files, launch.prompt));
  auto terminal = PseudoTerminal::open(kAgentTerminalSize);
  if (!terminal) return launch_failure("openpty failed: " + terminal.error());
  const auto claude = claude_path();
  if (!claude) return launch_failure(std::string(kClaudeNotFoundForLaunch));

  // A sandboxed session's leader is noted before it runs anything, so that a later
  // start of the program ends what it leaves running should this one be killed.
  PseudoTerminal::BeforeExec note_leader;
  if (sandbox_hold) {
    note_leader = [&task_id = launch.task_id](pid_t leader) -> std::expected<void, std::string> {
      const auto identity = process_identity(leader);
      if (!identity) return std::unexpected(identity.error().message());
      if (auto noted = note_sandbox_session(task_id, *identity); !noted) return std::unexpected(noted.error().message());
      return {};
    };
  }
  auto child = terminal->spawn(agent_command(launch, *claude, login_env(), prompt_file), note_leader);
  if (!child) return launch_failure("failed to spawn claude: " + child.error());
  terminal->release_subordinate();
  // The session ends when the agent does, whatever it left running that holds its terminal.
  auto reader = terminal->clone_reader(*child);
  if (!reader) return launch_failure("clone reader failed: " + reader.error());
  auto writer = terminal->take_writer();
  if (!writer) return launch_failure("take writer failed: " + writer.error());

  auto output = std::make_shared<SessionOutputBuffer>();
  auto question = std::make_shared<StartupQuestionWatch>(std::move(launch.on_startup_question));
  insert_session(sessions, launch.task_id,
                 std::make_unique<TerminalSession>(launch.session_id, std::move(*writer), std::move(*terminal),
                                                   std::move(*child), output, std::move(files), question,
                                                   std::move(sandbox_hold)));
  try {
    std::thread(run_session_reader, app, launch.task_id,
                std::unique_ptr<ByteSource>(std::make_unique<TerminalReader>(std::move(*reader))), output,
                std::move(question))
        .detach();
  } catch (const std::system_error& error) {
    // Without its reader nobody would ever learn that the agent ended: take it back.
    kill_session(sessions, launch.task_id);
    return launch_failure(std::string("failed to start the session reader: ") + error.what());
  }
  return {};
}

}  // namespace corvanite
