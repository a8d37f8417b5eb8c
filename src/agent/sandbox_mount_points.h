// The empty files and folders the sandbox runtime leaves in the folders the agent
// may write. It keeps every path it denies writing (the settings' own denyWrite, and
// its fixed list in its working folder: shell profiles, git and editor settings, a
// repository's hooks) from being made, by covering each missing one with a mount
// point: an empty file, or an empty folder at the first missing folder of the path.
// It removes them only when it ends by itself, not when it is killed. So before a
// launch the program notes, in the task's sandbox folder (its own), which of those
// paths do not exist, and keeps them out of git through the exclude files of the
// worktrees they lie in; when the session ends, however it ends, each noted one that
// is then an empty regular file or an empty folder goes (never through a link), and
// so do its exclude patterns. Exclude files are edited under one lock; safe from any
// thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/untrusted_file.h"

namespace corvanite {

// The runtime's own list of what it keeps read-only in its working folder, besides a
// ".git" there: its hooks and config when it is a folder, the file itself when it is
// one (a worktree's).
inline constexpr std::array<std::string_view, 13> kRuntimeProtectedPaths = {
    ".gitconfig", ".gitmodules", ".bashrc", ".bash_profile", ".zshrc", ".zprofile", ".profile",
    ".ripgreprc", ".mcp.json", ".vscode", ".idea", ".claude/commands", ".claude/agents"};

// Every path the runtime denies writing of its own accord when run in
// `working_folder`: the list above, the ".git" paths, and the hooks of each
// repository one folder down, which it denies before there are any.
std::vector<std::filesystem::path> runtime_denied_paths(const std::filesystem::path& working_folder);

// The mount points the runtime will make for `denied` paths: for each one that lies
// beneath one of the `writable` folders (elsewhere nothing can be made, nor is
// anything needed), its first missing component, reached from that folder through
// real folders only (past a link or a file nothing is noted). Each once, in order.
std::vector<UntrustedPath> expected_mount_points(const std::vector<std::filesystem::path>& denied,
                                                 const std::vector<std::filesystem::path>& writable);

// A worktree and the exclude file git reads for it.
struct WorktreeExclude {
  std::filesystem::path worktree;
  std::filesystem::path exclude_file;
};

// Notes the mount points in `record_file` and adds the patterns of those beneath a
// worktree (anchored at its top) to its exclude file, in a block marked with the task
// id, creating the file when it is missing.
Result<void> prepare_mount_points(const std::filesystem::path& record_file, const std::vector<UntrustedPath>& mount_points,
                                  const std::vector<WorktreeExclude>& excludes, std::string_view task_id);

// Removes each noted mount point that is an empty regular file or an empty folder,
// reached without following a link, and the task's blocks of patterns; nothing
// without a readable record. Every error is ignored.
void clear_mount_points(const std::filesystem::path& record_file, std::string_view task_id);

}  // namespace corvanite
