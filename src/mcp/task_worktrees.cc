/*
 * Finds the worktrees of a session's task and decides whether a path lies in one of them. Both
 * sides are compared in resolved form: session_worktrees makes the folders canonical, and
 * worktree_holding expects a path that has been through resolve_path.
 */
#include "mcp/task_worktrees.h"

#include <algorithm>
#include <system_error>

#include "git/task_worktree.h"
#include "store/connection_pool.h"
#include "store/data_dir.h"
#include "store/registry.h"

namespace corvanite {

namespace fs = std::filesystem;

std::vector<ResolvedWorktree> session_worktrees(const McpSession& session) {
  auto registry = lease_registry();
  // A failed lookup gives an empty list, which holds no path, so callers treat everything as
  // outside.
  if (!registry) return {};
  auto project = (*registry)->load_project(session.project_id);
  if (!project) return {};
  auto workspace = workspace_dir(session.task_id);
  if (!workspace) return {};
  std::vector<ResolvedWorktree> resolved;
  for (const ExistingWorktree& worktree : existing_task_worktrees(project->repo_paths, *workspace)) {
    std::error_code error;
    fs::path folder = fs::canonical(worktree.folder, error);
    if (!error) resolved.push_back({std::move(folder), worktree.repo_path});
  }
  return resolved;
}

std::optional<fs::path> resolve_path(const fs::path& path, const fs::path& base) {
  if (path.empty() || (path.is_relative() && base.empty())) return std::nullopt;
  std::error_code error;
  // Only the leading part that exists is resolved through the disk, so a file yet to be created
  // still gets a path.
  fs::path resolved = fs::weakly_canonical(path.is_absolute() ? path : base / path, error);
  if (error) return std::nullopt;
  // The resolved part holds no links, so a link left in the path is one that
  // leads nowhere.
  fs::path prefix;
  for (const fs::path& part : resolved) {
    prefix /= part;
    // A part that does not exist is no link and passes; the error it sets is deliberately not
    // read.
    if (fs::is_symlink(fs::symlink_status(prefix, error))) return std::nullopt;
  }
  return resolved;
}

const ResolvedWorktree* worktree_holding(std::span<const ResolvedWorktree> worktrees, const fs::path& resolved) {
  for (const ResolvedWorktree& worktree : worktrees) {
    // Compares whole components, not characters: /w/app holds /w/app/src and /w/app itself, but
    // not /w/app2.
    const auto [inside, _] = std::mismatch(worktree.folder.begin(), worktree.folder.end(), resolved.begin(),
                                           resolved.end());
    if (inside == worktree.folder.end()) return &worktree;
  }
  return nullptr;
}

bool is_file_inside_worktrees(std::string_view path, std::string_view cwd,
                              std::span<const ResolvedWorktree> worktrees) {
  const fs::path file(path);
  // Refused before resolving, even where the path would end up inside, as "src/../a.txt" would.
  if (std::any_of(file.begin(), file.end(), [](const fs::path& part) { return part == ".."; })) return false;
  const auto resolved = resolve_path(file, fs::path(cwd));
  return resolved && worktree_holding(worktrees, *resolved) != nullptr;
}

}  // namespace corvanite
