/*
 * Judges an edit by its resolved path, so a link into a .git folder counts as that folder; a
 * settings file counts only directly inside .claude.
 */
#include "mcp/protected_edits.h"

#include <algorithm>
#include <filesystem>

#include "mcp/task_worktrees.h"

namespace corvanite {

namespace {

namespace fs = std::filesystem;

bool is_agent_settings_file(const fs::path& file) {
  // Both "settings.json" and "settings.local.json" fit; "settings.json.bak" fails on its ending.
  const std::string name = file.filename().string();
  return file.parent_path().filename() == ".claude" && name.starts_with("settings") && name.ends_with(".json");
}

}  // namespace

bool is_always_asked_edit(std::string_view path, std::string_view cwd) {
  const auto resolved = resolve_path(fs::path(path), fs::path(cwd));
  if (!resolved) return true;
  return std::any_of(resolved->begin(), resolved->end(), [](const fs::path& part) { return part == ".git"; }) ||
         is_agent_settings_file(*resolved);
}

}  // namespace corvanite
