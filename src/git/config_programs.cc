/*
 * Decides whether a git config file sets anything that makes git start a program or read further
 * config. One git call lists the file's entries, and each name is matched, ignoring case, against
 * three tables: full keys, whole sections, and section plus last part. A match is excused only if
 * the caller's list allows that name with exactly that value, and the first match not excused
 * settles the answer.
 */
#include "git/config_programs.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "git/git_runner.h"
#include "util/text.h"

namespace corvanite {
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
  // Compared with the text before the first dot of a lowered name, so entries must be lower case.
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

}  // namespace

bool config_key_runs_program(std::string_view name) {
  const std::string lower = to_ascii_lower(name);
  for (std::string_view key : kProgramKeys) {
    if (lower == key) return true;
  }
  // A subsection may itself hold dots, so the section ends at the first dot and the key starts
  // after the last: "includeif.gitdir:/a.b/.path" gives "includeif" and "path".
  const std::size_t first_dot = lower.find('.');
  const std::size_t last_dot = lower.rfind('.');
  if (first_dot == std::string::npos) return false;
  const std::string_view section = std::string_view(lower).substr(0, first_dot);
  for (std::string_view program_section : kProgramSections) {
    if (section == program_section) return true;
  }
  // A single dot means there is no subsection, so the pairs below do not apply: "diff.external"
  // has already matched as a full key, while "diff.command" gives false here.
  if (last_dot == first_dot) return false;
  const std::string_view key = std::string_view(lower).substr(last_dot + 1);
  for (const SubsectionKey& form : kProgramSubsectionKeys) {
    if (section == form.section && key == form.key) return true;
  }
  return false;
}

bool config_file_is_inert(const std::filesystem::path& file, std::span<const AllowedSetting> allowed) {
  std::error_code error;
  // Looks at a link itself rather than its target, so a dangling link is not taken for a missing
  // file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return true;
  // Run from the root so that no repository of the agent's is looked at; includes
  // are not followed with --file, and are themselves refused below. Each entry is
  // "name\nvalue" (a name alone without a value), ended by a NUL byte.
  auto entries = run_git("/", {"config", "--file", file.string(), "--no-includes", "--null", "--list"},
                         {.trim_output = false});
  if (!entries) return false;
  for (std::string_view entry : split_non_empty(*entries, '\0')) {
    // Splits at the first newline only, so a value may hold more of them; without one, the whole
    // entry is the name.
    const std::size_t newline = entry.find('\n');
    const std::string_view name = entry.substr(0, newline);
    if (!config_key_runs_program(name)) continue;
    const std::string lower = to_ascii_lower(name);
    // The newline test must come first: for a bare name, npos + 1 wraps to 0 and the whole entry
    // would be compared as the value. A key listed twice is judged each time, so one allowed value
    // does not excuse another.
    const bool is_allowed = newline != std::string_view::npos && std::ranges::any_of(allowed, [&](const AllowedSetting& setting) {
      return setting.name == lower && setting.value == entry.substr(newline + 1);
    });
    if (!is_allowed) return false;
  }
  return true;
}

}  // namespace corvanite
