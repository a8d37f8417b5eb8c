#include "agent/sandbox_mount_points.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/file_io.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// Guards every read-modify-write of an exclude file: two tasks of one repository
// may start or end at the same time.
std::mutex exclude_edits;

std::string block_start(std::string_view task_id) {
  return "# Mount points of the sandbox of task " + std::string(task_id) + ", until its session ends";
}
std::string block_end(std::string_view task_id) { return "# End of the mount points of task " + std::string(task_id); }

// The text without the task's block (its marker lines and what lies between them).
std::string without_block(std::string_view text, std::string_view task_id) {
  const std::string start = block_start(task_id);
  const std::string end = block_end(task_id);
  std::string kept;
  bool inside = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t line_end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, line_end - at);
    const std::size_t next = std::min(line_end + 1, text.size());
    if (!inside && line == start) {
      inside = true;
    } else if (inside) {
      if (line == end) inside = false;
    } else {
      kept.append(text.substr(at, next - at));
    }
    at = next;
  }
  return kept;
}

Result<void> add_block(const fs::path& exclude_file, std::string_view task_id, const std::vector<std::string>& paths) {
  const std::lock_guard lock(exclude_edits);
  std::error_code missing;
  std::string text;
  if (fs::exists(exclude_file, missing)) text = CORVANITE_TRY(read_whole_file(exclude_file));
  text = without_block(text, task_id);
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += block_start(task_id) + "\n";
  for (const std::string& path : paths) text += "/" + path + "\n";
  text += block_end(task_id) + "\n";
  CORVANITE_TRY(create_folders(exclude_file.parent_path()));
  return write_file_atomically(exclude_file, text);
}

void drop_block(const fs::path& exclude_file, std::string_view task_id) {
  const std::lock_guard lock(exclude_edits);
  const auto text = read_whole_file(exclude_file);
  if (!text) return;
  const std::string kept = without_block(*text, task_id);
  // Ignored like every error of the clearing: a block left behind only keeps paths out of git.
  if (kept.size() != text->size()) (void)write_file_atomically(exclude_file, kept);
}

bool is_empty_entry(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error) return false;
  if (fs::is_regular_file(status)) return fs::file_size(path, error) == 0 && !error;
  return fs::is_directory(status) && fs::is_empty(path, error) && !error;
}

}  // namespace

std::vector<std::string> expected_mount_points(const fs::path& folder) {
  std::vector<std::string> found;
  for (const std::string_view protected_path : kRuntimeProtectedPaths) {
    fs::path partial;
    for (const fs::path& component : fs::path(protected_path)) {
      partial /= component;
      std::error_code error;
      if (fs::exists(fs::symlink_status(folder / partial, error))) continue;
      if (std::ranges::find(found, partial.string()) == found.end()) found.push_back(partial.string());
      break;
    }
  }
  return found;
}

Result<void> prepare_mount_points(const fs::path& record_file, const fs::path& folder,
                                  const std::optional<fs::path>& exclude_file, std::string_view task_id) {
  const std::vector<std::string> paths = expected_mount_points(folder);
  nlohmann::json record = {{"folder", folder.string()}, {"paths", paths}, {"excludeFile", nullptr}};
  if (exclude_file) record["excludeFile"] = exclude_file->string();
  CORVANITE_TRY(write_file_atomically(record_file, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  if (exclude_file && !paths.empty()) CORVANITE_TRY(add_block(*exclude_file, task_id, paths));
  return {};
}

void clear_mount_points(const fs::path& record_file, std::string_view task_id) {
  const auto text = read_whole_file(record_file);
  if (!text) return;
  const nlohmann::json record = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object() || !record.value("folder", nlohmann::json()).is_string()) return;
  const fs::path folder = record["folder"].get<std::string>();
  for (const nlohmann::json& path : record.value("paths", nlohmann::json::array())) {
    if (!path.is_string()) continue;
    const fs::path mount_point = folder / path.get<std::string>();
    std::error_code ignored;
    if (is_empty_entry(mount_point)) fs::remove(mount_point, ignored);
  }
  if (const auto exclude = record.value("excludeFile", nlohmann::json()); exclude.is_string()) {
    drop_block(exclude.get<std::string>(), task_id);
  }
}

}  // namespace corvanite
