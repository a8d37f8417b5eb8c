/*
 * Predicts which empty files and folders the runtime will create over denied paths, records them
 * before the launch and removes them afterwards. The denied paths are reduced to their first
 * missing component beneath a writable folder; those points go into a JSON record and, as
 * patterns, into the exclude files of the worktrees that hold them. The prediction must run before
 * the runtime starts, since it rests on what is missing at that moment. Clearing works from the
 * record alone and needs the same task id, which marks the blocks in the exclude files.
 */
#include "agent/sandbox_mount_points.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "util/file_io.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// Guards every read-modify-write of an exclude file: two tasks of one repository
// may start or end at the same time.
std::mutex exclude_edits;

// Blocks are found again by comparing whole lines with this text, so a change of wording would
// leave blocks already written in place. The leading "#" makes git read the line as a comment.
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
    // A last line without a line feed ends at the text's size. For "a\nb" the first round has
    // line_end 1 and next 2, the second has both at 3, which ends the loop.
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

// Any block the task already has is taken out first, so repeated launches leave one block, with
// the newest paths.
Result<void> add_block(const fs::path& exclude_file, std::string_view task_id, const std::vector<std::string>& paths) {
  const std::lock_guard lock(exclude_edits);
  std::error_code missing;
  std::string text;
  // A file that exists but cannot be read ends the edit with its error; going on would replace the
  // user's patterns with the block alone.
  if (fs::exists(exclude_file, missing)) text = CORVANITE_TRY(read_whole_file(exclude_file));
  text = without_block(text, task_id);
  // The marker must start a line of its own. After a last line "*.log" without a line feed it
  // would become part of that pattern and never be matched again.
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += block_start(task_id) + "\n";
  // The leading slash ties the pattern to the worktree's top: "/.idea" leaves a folder of that
  // name further down visible to git.
  for (const std::string& path : paths) text += "/" + path + "\n";
  text += block_end(task_id) + "\n";
  CORVANITE_TRY(create_folders(exclude_file.parent_path()));
  return write_file_atomically(exclude_file, text);
}

// The file is rewritten only when the length changed: without_block can only remove text, so an
// equal length means that there was no block.
void drop_block(const fs::path& exclude_file, std::string_view task_id) {
  const std::lock_guard lock(exclude_edits);
  const auto text = read_whole_file(exclude_file);
  if (!text) return;
  const std::string kept = without_block(*text, task_id);
  // Ignored like every error of the clearing: a block left behind only keeps paths out of git.
  if (kept.size() != text->size()) (void)write_file_atomically(exclude_file, kept);
}

enum class EntryKind { Missing, Folder, Other };

// Uses lstat, so a link counts as Other even when it leads to a folder. Every failure of the call
// counts as Missing, not just an absent entry.
EntryKind entry_kind(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return EntryKind::Missing;
  return S_ISDIR(status.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

// `path` relative to `folder` when it lies beneath it, by whole components.
std::optional<fs::path> beneath(const fs::path& path, const fs::path& folder) {
  // Both sides are normalized as text, without touching the disk. Beneath "/w/t", the path
  // "/w/t/.git/hooks" gives ".git/hooks", while "/w/t2" gives nothing because "t2" is a different
  // component.
  const fs::path normal_folder = folder.lexically_normal();
  const fs::path normal_path = path.lexically_normal();
  auto [folder_end, path_at] = std::mismatch(normal_folder.begin(), normal_folder.end(), normal_path.begin(), normal_path.end());
  // A folder given with a trailing separator ends in an empty component.
  if (folder_end != normal_folder.end() && !(std::next(folder_end) == normal_folder.end() && folder_end->empty())) {
    return std::nullopt;
  }
  fs::path relative;
  for (; path_at != normal_path.end(); ++path_at) relative /= *path_at;
  // The folder itself does not count as beneath itself.
  if (relative.empty()) return std::nullopt;
  return relative;
}

// The first component of `relative` missing beneath `root`, through real folders.
std::optional<fs::path> first_missing(const fs::path& root, const fs::path& relative) {
  // For ".claude/commands" the answer is ".claude" when that folder is missing, and
  // ".claude/commands" when only the last part is.
  fs::path partial;
  for (const fs::path& component : relative) {
    // A ".." would lead back up and possibly out of the root, so such a path yields no mount
    // point.
    if (component == "..") return std::nullopt;
    partial /= component;
    switch (entry_kind(root / partial)) {
      case EntryKind::Missing: return partial;
      case EntryKind::Folder: continue;
      case EntryKind::Other: return std::nullopt;  // a file or a link: the runtime makes nothing below it
    }
  }
  return std::nullopt;  // it exists
}

// The record's mount points; the older form of one launch folder is read too.
std::vector<UntrustedPath> noted_mount_points(const nlohmann::json& record) {
  // The record must be a JSON object, as value() throws on other types; the caller checks that. An
  // absent key gives null, which fails the string test in add, so incomplete entries are skipped.
  std::vector<UntrustedPath> found;
  const auto add = [&](const nlohmann::json& root, const nlohmann::json& path) {
    if (root.is_string() && path.is_string()) found.push_back({root.get<std::string>(), path.get<std::string>()});
  };
  for (const nlohmann::json& point : record.value("mountPoints", nlohmann::json::array())) {
    if (point.is_object()) add(point.value("root", nlohmann::json()), point.value("path", nlohmann::json()));
  }
  for (const nlohmann::json& path : record.value("paths", nlohmann::json::array())) {
    add(record.value("folder", nlohmann::json()), path);
  }
  return found;
}

// Reads the list and also the single "excludeFile" key, so a record with either one can be
// cleared.
std::vector<std::string> noted_exclude_files(const nlohmann::json& record) {
  std::vector<std::string> found;
  for (const nlohmann::json& file : record.value("excludeFiles", nlohmann::json::array())) {
    if (file.is_string()) found.push_back(file.get<std::string>());
  }
  if (const auto file = record.value("excludeFile", nlohmann::json()); file.is_string()) {
    found.push_back(file.get<std::string>());
  }
  return found;
}

}  // namespace

std::vector<fs::path> runtime_denied_paths(const fs::path& working_folder) {
  std::vector<fs::path> denied;
  for (const std::string_view path : kRuntimeProtectedPaths) denied.push_back(working_folder / path);
  switch (entry_kind(working_folder / ".git")) {
    case EntryKind::Folder:
      denied.push_back(working_folder / ".git" / "hooks");
      denied.push_back(working_folder / ".git" / "config");
      break;
    case EntryKind::Other: denied.push_back(working_folder / ".git"); break;
    case EntryKind::Missing: break;
  }
  // A repository is known by its HEAD; its hooks are denied before there are any.
  std::error_code error;
  // Errors go to the error code instead of being thrown: a folder that cannot be listed ends the
  // scan, and the paths found until then are returned.
  for (fs::directory_iterator entry(working_folder, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path folder = entry->path();
    // The top ".git" was handled above, and a link to a folder is passed over because entry_kind
    // does not follow it.
    if (folder.filename() == "node_modules" || folder.filename() == ".git" || entry_kind(folder) != EntryKind::Folder) {
      continue;
    }
    if (entry_kind(folder / ".git") == EntryKind::Folder && entry_kind(folder / ".git" / "HEAD") != EntryKind::Missing) {
      denied.push_back(folder / ".git" / "hooks");
    }
  }
  return denied;
}

std::vector<UntrustedPath> expected_mount_points(const std::vector<fs::path>& denied, const std::vector<fs::path>& writable) {
  std::vector<UntrustedPath> found;
  for (const fs::path& path : denied) {
    for (const fs::path& root : writable) {
      const auto relative = beneath(path, root);
      if (!relative) continue;
      const auto missing = first_missing(root, *relative);
      // Several denied paths can share one missing folder: without ".claude", both
      // ".claude/commands" and ".claude/agents" come down to ".claude", which is noted once.
      const bool noted = missing && std::ranges::any_of(found, [&](const UntrustedPath& point) {
        return point.trusted == root && point.relative == *missing;
      });
      if (missing && !noted) found.push_back({root, *missing});
      // The first writable folder that holds the path settles it, even when nothing is missing
      // there, so the order of the writable folders matters when they nest.
      break;
    }
  }
  return found;
}

Result<void> prepare_mount_points(const fs::path& record_file, const std::vector<UntrustedPath>& mount_points,
                                  const std::vector<WorktreeExclude>& excludes, std::string_view task_id) {
  nlohmann::json record = {{"mountPoints", nlohmann::json::array()}, {"excludeFiles", nlohmann::json::array()}};
  for (const UntrustedPath& point : mount_points) {
    record["mountPoints"].push_back({{"root", point.trusted.string()}, {"path", point.relative.string()}});
  }
  std::vector<std::pair<fs::path, std::vector<std::string>>> patterns;  // per exclude file
  for (const WorktreeExclude& exclude : excludes) {
    std::vector<std::string> paths;
    for (const UntrustedPath& point : mount_points) {
      // The pattern is relative to the worktree, not to the mount point's root: root "/w" with
      // path "r/.idea" becomes ".idea" for the worktree "/w/r".
      if (const auto relative = beneath(point.full(), exclude.worktree)) paths.push_back(relative->generic_string());
    }
    // An exclude file without a mount point in its worktree is neither edited nor recorded.
    if (paths.empty()) continue;
    record["excludeFiles"].push_back(exclude.exclude_file.string());
    patterns.emplace_back(exclude.exclude_file, std::move(paths));
  }
  // Noted first, so that what the runtime makes goes whatever happens next.
  CORVANITE_TRY(write_file_atomically(record_file, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  // When one edit fails, the blocks added before it stay, but the record already names their
  // files, so clear_mount_points can still drop them.
  for (const auto& [exclude_file, paths] : patterns) CORVANITE_TRY(add_block(exclude_file, task_id, paths));
  return {};
}

void clear_mount_points(const fs::path& record_file, std::string_view task_id) {
  const auto text = read_whole_file(record_file);
  if (!text) return;
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // ends the clearing on the next line.
  const nlohmann::json record = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) return;
  // The mount points go before their patterns, so that git does not show them as untracked files
  // in between.
  for (const UntrustedPath& point : noted_mount_points(record)) (void)remove_if_empty(point);  // what is not, stays
  for (const std::string& exclude_file : noted_exclude_files(record)) drop_block(exclude_file, task_id);
}

}  // namespace corvanite
