#include "mcp/worktree_trust.h"

#include <array>
#include <optional>
#include <system_error>

#include "git/git_runner.h"
#include "util/file_io.h"
#include "util/text.h"

namespace corvanite {

namespace fs = std::filesystem;

namespace {

// Keys named in full.
constexpr std::array<std::string_view, 18> kProgramKeys = {
    "core.fsmonitor",   "core.hookspath",     "core.pager",      "core.editor",
    "core.sshcommand",  "core.askpass",       "core.gitproxy",   "core.alternaterefscommand",
    "diff.external",    "sequence.editor",    "gpg.program",     "uploadpack.packobjectshook",
    "credential.helper", "interactive.difffilter", "commit.gpgsign", "tag.gpgsign",
    "log.showsignature", "include.path"};

// Sections every key of which names a program (or a command line, for alias.*).
constexpr std::array<std::string_view, 5> kProgramSections = {"alias", "filter", "pager", "difftool", "mergetool"};

// section.<subsection>.key forms, as section and key.
struct SubsectionKey {
  std::string_view section;
  std::string_view key;
};
constexpr std::array<SubsectionKey, 13> kProgramSubsectionKeys = {{{"diff", "command"},
                                                                   {"diff", "textconv"},
                                                                   {"merge", "driver"},
                                                                   {"gpg", "program"},
                                                                   {"gpg", "defaultkeycommand"},
                                                                   {"remote", "uploadpack"},
                                                                   {"remote", "receivepack"},
                                                                   {"credential", "helper"},
                                                                   {"trailer", "command"},
                                                                   {"trailer", "cmd"},
                                                                   {"submodule", "update"},
                                                                   {"includeif", "path"},
                                                                   {"browser", "cmd"}}};

// The git folder a ".git" file names ("gitdir: <path>", relative to the file's
// folder); none when the file is not a plain file of that form.
std::optional<fs::path> git_folder_named_by(const fs::path& dot_git) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(dot_git, error))) return std::nullopt;
  auto text = read_whole_file(dot_git);
  if (!text) return std::nullopt;
  const std::string_view line = trim_white_space(*text);
  constexpr std::string_view kPrefix = "gitdir: ";
  if (!line.starts_with(kPrefix)) return std::nullopt;
  const fs::path named(line.substr(kPrefix.size()));
  return named.is_absolute() ? named : dot_git.parent_path() / named;
}

std::optional<fs::path> canonical_or_none(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// The repository's common git folder: its ".git" folder, or for a repository that
// is itself a linked checkout, the common folder its git folder names.
std::optional<fs::path> common_git_folder(const fs::path& repository) {
  const fs::path dot_git = repository / ".git";
  std::error_code error;
  if (fs::is_directory(fs::symlink_status(dot_git, error))) return canonical_or_none(dot_git);
  auto folder = git_folder_named_by(dot_git);
  if (!folder) return std::nullopt;
  auto common = read_whole_file(*folder / "commondir");
  if (!common) return canonical_or_none(*folder);
  const fs::path named(std::string(trim_white_space(*common)));
  return canonical_or_none(named.is_absolute() ? named : *folder / named);
}

// The text of a one-line file inside a git folder, resolved as a path from `base`.
std::optional<fs::path> path_file(const fs::path& file, const fs::path& base) {
  auto text = read_whole_file(file);
  if (!text) return std::nullopt;
  const fs::path named(std::string(trim_white_space(*text)));
  return canonical_or_none(named.is_absolute() ? named : base / named);
}

// The worktree's own git folder when it is the one `git worktree add` made in the
// repository's common folder for this very worktree.
std::optional<fs::path> made_git_folder(const ResolvedWorktree& worktree, const fs::path& common) {
  const auto named = git_folder_named_by(worktree.folder / ".git");
  if (!named) return std::nullopt;
  const auto folder = canonical_or_none(*named);
  if (!folder || folder->parent_path() != common / "worktrees") return std::nullopt;
  // The back-link git keeps in that folder must name this worktree's ".git"...
  if (path_file(*folder / "gitdir", *folder) != canonical_or_none(worktree.folder / ".git")) return std::nullopt;
  // ...and the folder's common folder must be the repository's.
  if (path_file(*folder / "commondir", *folder) != common) return std::nullopt;
  return folder;
}

// Whether a config file sets nothing that runs a program; a missing file sets
// nothing, a file git cannot read counts as unsafe.
bool config_file_is_inert(const fs::path& file) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(file, error))) return true;
  // Run from the root so that no repository of the agent's is looked at; includes
  // are not followed with --file, and are themselves refused below.
  auto names = run_git("/", {"config", "--file", file.string(), "--no-includes", "--null", "--name-only", "--list"},
                       {.trim_output = false});
  if (!names) return false;
  for (std::string_view name : split_non_empty(*names, '\0')) {
    if (config_key_runs_program(name)) return false;
  }
  return true;
}

}  // namespace

bool config_key_runs_program(std::string_view name) {
  const std::string lower = to_ascii_lower(name);
  for (std::string_view key : kProgramKeys) {
    if (lower == key) return true;
  }
  const std::size_t first_dot = lower.find('.');
  const std::size_t last_dot = lower.rfind('.');
  if (first_dot == std::string::npos) return false;
  const std::string_view section = std::string_view(lower).substr(0, first_dot);
  for (std::string_view program_section : kProgramSections) {
    if (section == program_section) return true;
  }
  if (last_dot == first_dot) return false;
  const std::string_view key = std::string_view(lower).substr(last_dot + 1);
  for (const SubsectionKey& form : kProgramSubsectionKeys) {
    if (section == form.section && key == form.key) return true;
  }
  return false;
}

bool worktree_git_is_trusted(const ResolvedWorktree& worktree) {
  const auto common = common_git_folder(worktree.repo_path);
  if (!common) return false;
  const auto folder = made_git_folder(worktree, *common);
  return folder && config_file_is_inert(*common / "config") && config_file_is_inert(*folder / "config.worktree");
}

}  // namespace corvanite
