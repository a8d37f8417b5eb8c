// The empty files and folders the sandbox runtime leaves in its working folder.
// It keeps a fixed list of paths there read-only (shell profiles, git and editor
// settings) and covers each missing one with a mount point: an empty file, or an
// empty folder at the first missing folder of the path. It removes them only when
// it ends by itself, not when it is killed. Before a launch the mount points it
// will make are noted in the task's sandbox folder and kept out of git through the
// worktree's exclude file; when the session ends each one still empty goes, and so
// do its exclude patterns. Exclude files are edited under one lock; safe from any
// thread.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace corvanite {

inline constexpr std::array<std::string_view, 13> kRuntimeProtectedPaths = {
    ".gitconfig", ".gitmodules", ".bashrc", ".bash_profile", ".zshrc", ".zprofile", ".profile",
    ".ripgreprc", ".mcp.json", ".vscode", ".idea", ".claude/commands", ".claude/agents"};

// The mount points the runtime will make in `folder`, relative to it, in the order
// of the list above and each once.
std::vector<std::string> expected_mount_points(const std::filesystem::path& folder);

// Notes the mount points expected in `folder` in `record_file` and, with an exclude
// file, adds their patterns (anchored at the worktree's top) to it in a block
// marked with the task id, creating the file when it is missing.
Result<void> prepare_mount_points(const std::filesystem::path& record_file, const std::filesystem::path& folder,
                                  const std::optional<std::filesystem::path>& exclude_file, std::string_view task_id);

// Removes each noted mount point that exists and is empty, and the task's block of
// patterns; nothing without a readable record. Every error is ignored.
void clear_mount_points(const std::filesystem::path& record_file, std::string_view task_id);

}  // namespace corvanite
