// Where an agent's tool calls may act without asking: the worktrees of its task,
// each found again from the project's repositories and the task's workspace folder,
// and whether a path lies inside one of them once symbolic links are followed.
// Reads the registry and the file system; safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/mcp_server_interface.h"

namespace corvanite {

// One existing worktree of the task: its folder with every symbolic link resolved,
// and the repository it was made from (as registered).
struct ResolvedWorktree {
  std::filesystem::path folder;
  std::string repo_path;
};

// The task's worktrees that exist on disk, in the project's repository order; empty
// when the project or the workspace cannot be read.
std::vector<ResolvedWorktree> session_worktrees(const McpSession& session);

// `path` (relative ones taken from `base`) with symbolic links followed and "."
// and ".." resolved; none when it cannot be resolved or passes through a symbolic
// link that leads nowhere (writing there would create the link's target).
std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& path,
                                                  const std::filesystem::path& base);

// The worktree whose folder is or holds the resolved path; none when outside all.
const ResolvedWorktree* worktree_holding(std::span<const ResolvedWorktree> worktrees,
                                         const std::filesystem::path& resolved);

// Whether a file a tool is about to write lies inside one of the worktrees: the
// path has no ".." component, and resolved from `cwd` it is inside a worktree.
bool is_file_inside_worktrees(std::string_view path, std::string_view cwd,
                              std::span<const ResolvedWorktree> worktrees);

}  // namespace corvanite
