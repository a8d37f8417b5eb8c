// Everything a sandboxed agent may reach, in one list: each folder or file it may
// read or write, each one it may not although a wider grant holds it, and each host
// it may connect to, with why. The sandbox runtime's settings file is this list in
// the runtime's schema, and nothing else grants the agent anything. Everything is
// unreadable but what a read grant re-opens; only the task's storage is writable
// (its workspace folder, which holds its worktrees and the task's own repositories
// they commit in, and its own transcript folder); nothing of the user's
// repositories is. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/sandbox_git_access.h"

namespace corvanite {

// What the grants are made of, besides the fixed system folders and hosts.
struct SandboxAllowances {
  std::string task_folder{};  // the task's workspace folder: its storage, readable and writable
  std::optional<std::filesystem::path> home{};  // its agent folders are readable
  std::optional<std::filesystem::path> npm_cache{};  // where npx keeps the runtime's package
  std::optional<std::filesystem::path> agent_folder{};  // where the agent's own program lies
  std::filesystem::path runtime_folder{};  // make_private_runtime_folder: the runtime's sockets
  // The session's own folder under ~/.claude/projects, readable and writable while
  // the rest of ~/.claude/projects is not.
  std::optional<std::filesystem::path> transcript_folder{};
  std::vector<std::filesystem::path> git_config_files{};  // the user's git settings, readable
  SandboxGitAccess git{};  // of every worktree's repository
  std::filesystem::path launch_files_folder{};  // none: nothing; else readable (its MCP configuration, hooks)
  std::string api_host{};  // host[:port] of the agent's API
  std::uint16_t mcp_port = 0;
};

enum class GrantKind {
  Read,         // may be read (with everything beneath it)
  Write,        // may be read and written
  Unreadable,   // may not be read, although a grant above it would let it
  Unwritable,   // may not be written, although a grant above it would let it
  Host,         // may be connected to: host[:port]
};

struct SandboxGrant {
  GrantKind kind;
  std::string target;    // a path as text, or a host
  std::string_view why;  // for the reader of the code and the README's list
};

// The grants in the order the runtime's settings list them.
std::vector<SandboxGrant> sandbox_grants(const SandboxAllowances& allowances);

// The settings file's text in the runtime's schema: "network" {"allowedDomains",
// "deniedDomains"} and "filesystem" {"denyRead", "allowRead", "allowWrite",
// "denyWrite"}, each list the grants of its kind in order, pretty-printed with an
// indent of two spaces and no final line feed.
std::string sandbox_settings_text(const SandboxAllowances& allowances);

}  // namespace corvanite
