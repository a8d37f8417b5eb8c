#include "commands/project_path_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "util/home_dir.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMacAccessHint =
    ". On macOS, grant Corvanite access to this folder in System Settings \xE2\x86\x92 Privacy & Security "
    "\xE2\x86\x92 Files and Folders.";

// What the existence test found: the path is there (with what it names, links
// followed), it is not, or the system refused to say.
struct Presence {
  enum class Kind { Exists, Missing, Unknown } kind;
  bool is_directory = false;
  std::string reason;  // for Unknown: the system's text, as in "Permission denied (os error 13)"
};

// stat, following links: ENOENT and ENOTDIR (a part of the path is a file) mean the
// path does not exist; every other refusal leaves the question open. A path holding
// a NUL names nothing: the system would read only the part before it.
Presence presence_of(const fs::path& path) {
  if (path.native().find('\0') != std::string::npos) return {Presence::Kind::Missing, false, {}};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return {Presence::Kind::Exists, S_ISDIR(info.st_mode), {}};
  const int error = errno;
  if (error == ENOENT || error == ENOTDIR) return {Presence::Kind::Missing, false, {}};
  return {Presence::Kind::Unknown, false, Error::io_errno(error).detail()};
}

std::string path_text(const fs::path& path) { return sanitize_utf8(path.native()); }

Result<std::string> validate_repo_path(std::string_view text) {
  const fs::path expanded = expand_tilde(text);
  const Presence folder = presence_of(expanded);
  if (folder.kind == Presence::Kind::Unknown) {
    return std::unexpected(
        Error::other("cannot access " + path_text(expanded) + " (" + folder.reason + ")" + std::string(kMacAccessHint)));
  }
  if (folder.kind == Presence::Kind::Missing) {
    return std::unexpected(Error::other("repo path does not exist: " + path_text(expanded)));
  }
  const fs::path git_entry = expanded / ".git";
  const Presence git = presence_of(git_entry);
  if (git.kind == Presence::Kind::Unknown) {
    return std::unexpected(Error::other("cannot read " + path_text(git_entry) + " (" + git.reason + ")"));
  }
  if (git.kind == Presence::Kind::Missing) {
    return std::unexpected(Error::other("not a git repository (no .git in " + path_text(expanded) + ")"));
  }
  std::error_code error;
  const fs::path canonical = fs::canonical(expanded, error);
  if (error) return std::unexpected(Error::io(error));
  return path_text(canonical);
}

}  // namespace

fs::path expand_tilde(std::string_view text) {
  if (text == "~" || text.starts_with("~/")) {
    if (auto home = home_dir()) return text.size() == 1 ? *home : *home / text.substr(2);
  }
  return fs::path(text);
}

Result<std::vector<std::string>> validate_repo_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> canonical;
  canonical.reserve(paths.size());
  for (const std::string& path : paths) canonical.push_back(CORVANITE_TRY(validate_repo_path(path)));
  return canonical;
}

std::vector<std::string> list_directory(std::string path) {
  std::vector<std::string> names;
  fs::path folder = expand_tilde(path);
  const Presence presence = presence_of(folder);
  if (presence.kind != Presence::Kind::Exists) return names;
  if (!presence.is_directory) {
    folder = folder.parent_path();  // a file lists its siblings
    if (folder.empty()) folder = ".";
  }

  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return names;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().native();
    if (name.starts_with('.') || !is_valid_utf8(name)) continue;
    // Judged from the entry itself: a link to a folder is listed as a plain name.
    std::error_code type_error;
    const bool is_folder = entries->symlink_status(type_error).type() == fs::file_type::directory;
    if (type_error) continue;
    names.push_back(is_folder ? name + "/" : name);
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

}  // namespace corvanite
