// How an interactive agent launch is wrapped: unwrapped, or inside the sandbox
// runtime (a pinned version, started through `npx`) with a per-task settings file
// <data directory>/sandbox/<task id>/srt-settings.json in the runtime's own schema
// that limits what the agent may write, read and reach (sandbox_grants.h): its task
// folder, where it commits in repositories of the task's own, its own transcript
// folder, and the runtime's private folder, made afresh under a random name for each
// launch and noted beside the settings file so that whatever removes the settings
// removes it too; so are the session's first process once launched, so that whatever
// removes the settings ends what of the session still runs first. A sandboxed launch makes the task's own repositories ready; any
// other puts them away, its agent's commits taken onto the task branch
// (task_repository.h). Runs on the calling command's thread; two launches of one
// task write the same file and the later write wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/sandbox_grants.h"
#include "agent/session_processes.h"
#include "platform/process.h"
#include "util/error.h"

namespace corvanite {

// The sandbox runtime package as `npx` is asked for it: always this version, never
// whatever the registry holds newest.
inline constexpr std::string_view kSandboxRuntimePackage = "@anthropic-ai/sandbox-runtime@0.0.83";

struct PlainRuntime {
  bool operator==(const PlainRuntime&) const = default;
};

struct SandboxRuntime {
  std::filesystem::path npx_path;
  std::filesystem::path settings_path;
  std::filesystem::path runtime_folder{};  // the runtime's temporary folder, for its proxy sockets
  bool operator==(const SandboxRuntime&) const = default;
};

using AgentRuntime = std::variant<PlainRuntime, SandboxRuntime>;

// The inputs of the choice. The image, the MCP URL and the API key are taken so that
// a container runtime can use them; they do not change the choice.
struct RuntimeRequest {
  bool sandbox_enabled = false;
  std::optional<std::string> image{};
  std::string task_id{};
  std::string task_folder{};  // the task's workspace folder, which holds its worktrees
  std::string launch_dir{};   // the runtime's working folder, where it makes its mount points
  std::filesystem::path launch_files_folder{};  // the launch's private files, which the agent reads
  std::optional<std::uint16_t> mcp_port{};
  std::optional<std::string> mcp_url{};
  std::optional<std::string> api_key{};
  std::vector<std::string> repositories{};  // the project's, whose worktrees lie in the task folder
};

// First removes what an earlier session of the task left behind (its settings and
// runtime folder, when it ended while the program was closed), sandboxed or not; it
// fails when a session of another instance of the program holds them.
// When the sandbox is wanted but cannot be had (no `npx`, no MCP port, the settings
// file cannot be written) one warning line goes to standard error and the answer is
// PlainRuntime. It fails, and the launch must not go on, when no private folder can
// be made for the runtime (an agent that was to be confined never runs unconfined),
// or when the task's worktrees cannot be made ready for the runtime chosen (a
// sandboxed agent's commits that cannot be taken would be lost), naming the worktree.
Result<AgentRuntime> resolve_agent_runtime(const RuntimeRequest& request);

// "host[:port]" of a URL ("https://api.anthropic.com/v1" gives "api.anthropic.com").
std::string url_host_and_port(std::string_view url);

// Writes the task's settings file (creating its folder) for a runtime that keeps its
// sockets in `runtime_folder`, which it notes beside the file; notes the runtime's
// mount points in the launch folder and keeps them out of git, creates the
// session's transcript folder, and returns the settings file's path. The MCP port
// must be set.
Result<std::filesystem::path> write_sandbox_settings(const RuntimeRequest& request,
                                                     const std::filesystem::path& runtime_folder);

// The agent's program as the sandbox sees it: the located path with its links
// resolved (the link itself may lie in a folder the sandbox hides), or the path as
// given when it cannot be resolved.
std::filesystem::path resolved_agent_program(const std::filesystem::path& claude);

// Makes a folder for the runtime to keep its proxy sockets in (its temporary
// folder): under /tmp, whatever TMPDIR says, because a socket's path must stay
// short, with a random name, so that nobody can have taken it beforehand; made by
// this call, and checked to be a folder and not a link, owned by this user, mode
// 0700. Fails, naming the folder and why, when it cannot be made so.
Result<std::filesystem::path> make_private_runtime_folder();

// The runtime folder noted for the task's sandboxed session, none when no such
// session's settings are there.
std::optional<std::filesystem::path> sandbox_runtime_folder(std::string_view task_id);

// Notes `leader`, the first process of the task's sandboxed session, in the task's
// sandbox folder (made when missing), so that whatever removes the settings ends
// what the session left running (session_processes.h). For the launch, before the
// leader runs anything.
Result<void> note_sandbox_session(std::string_view task_id, const ProcessIdentity& leader);

// Ends what is left running of the noted session, then removes the runtime's empty
// mount points and their exclude patterns, puts aside what the session left in its
// workspace for the user's git to find (git_leftovers.h), removes the noted runtime
// folder when it is one of ours (by name, and this user's own folder, not a link),
// then the task's sandbox folder, with everything in them; every other error is
// ignored. The sandbox folder stays while something could not be put aside, so that
// the next removal tries again. Nothing goes while a running session holds the
// folder (see hold_sandbox).
void remove_sandbox_settings(std::string_view task_id);

// A running sandboxed session holds its sandbox folder: a lock that ends with the
// holder, or with its process however that ends. Nothing of a held folder is removed,
// so that another start of the program on the same data folder, or its
// reconciliation of lost sessions, leaves a running session's runtime folder and
// mount points alone (removing a mount point under a running runtime would undo
// what it denies). Fails, naming the task, when another holds it.
using SandboxHold = std::shared_ptr<const void>;
Result<SandboxHold> hold_sandbox(const SandboxRuntime& runtime, std::string_view task_id);

// remove_sandbox_settings for every task folder under <data directory>/sandbox: what
// each sandboxed session that no longer runs left behind, whatever ended it (the
// program's exit, a kill, a crash), its processes still running included; those of
// all the sessions are given one grace together. For the program's start and exit.
void remove_sandbox_leftovers();

}  // namespace corvanite
