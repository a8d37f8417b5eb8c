/*
 * Builds every path from the data directory downwards, one checked identifier at a time. The
 * public helpers pass their base to join_component, and those for transcripts and planning use
 * project_dir as that base, so both identifiers get checked. Errors travel back as results.
 */
#include "store/data_dir.h"

#include <cstdlib>

#include "util/home_dir.h"

namespace corvanite {
namespace {

Result<std::filesystem::path> join_component(Result<std::filesystem::path> base, std::string_view folder,
                                             std::string_view id, std::string_view extension = {}) {
  // A failed base wins over a bad id, so an invalid project is reported before an invalid session.
  if (!base) return base;
  // Checked before the extension is added, since ".." plus ".json" would no longer look special.
  if (!is_plain_path_component(id)) return std::unexpected(invalid_path_component(id));
  std::string name(id);
  name += extension;
  return *base / folder / name;
}

}  // namespace

bool is_plain_path_component(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // The explicit length 4 keeps the NUL in the set; a plain literal would end before it.
  return id.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

Error invalid_path_component(std::string_view id) {
  std::string shown(id.substr(0, 200));
  for (char& c : shown) {
    if (c == '\0') c = '?';
  }
  return Error::io("invalid identifier for a path: \"" + shown + "\"");
}

Result<std::filesystem::path> data_dir() {
  // Set but empty yields an empty path, so project "p1" becomes the relative "projects/p1".
  if (const char* configured = std::getenv("CORVANITE_DATA_DIR"); configured != nullptr) {
    return std::filesystem::path(configured);
  }
  if (auto profile = home_dir()) return *profile / ".corvanite";
  return std::unexpected(Error::data_dir());
}

Result<std::filesystem::path> project_dir(std::string_view project_id) {
  return join_component(data_dir(), "projects", project_id);
}

Result<std::filesystem::path> workspace_dir(std::string_view task_id) {
  return join_component(data_dir(), "workspaces", task_id);
}

Result<std::filesystem::path> transcript_path(std::string_view project_id, std::string_view session_id) {
  return join_component(project_dir(project_id), "transcripts", session_id, ".jsonl.gz");
}

Result<std::filesystem::path> planning_path(std::string_view project_id, std::string_view task_id) {
  return join_component(project_dir(project_id), "planning", task_id, ".json");
}

}  // namespace corvanite
