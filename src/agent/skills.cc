#include "agent/skills.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string_view>

#include "util/home_dir.h"
#include "util/text.h"
#include "util/untrusted_file.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSkillFileName = "SKILL.md";
constexpr std::string_view kFrontMatterFence = "---";
constexpr int kPluginSearchDepth = 6;

// A value written in matching single or double quotes loses them; nothing else is unescaped.
std::string unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The value of `key:` on a front-matter line, trimmed and unquoted; none for other lines.
std::optional<std::string> front_matter_value(std::string_view line, std::string_view key) {
  if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') return std::nullopt;
  return unquoted(trim_white_space(line.substr(key.size() + 1)));
}

// The file's lines, split at line feeds (a final one adds no empty line), each trimmed.
std::vector<std::string_view> trimmed_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(trim_white_space(text.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

// The start of an opened SKILL.md; TooLarge past the size of a skill's file.
Untrusted<UntrustedFile::Start> skill_file_start(UntrustedFile& file) {
  if (static_cast<std::uint64_t>(file.status().st_size) > kSkillFileBytes) {
    return std::unexpected(FileRefusal{FileRefusal::Reason::TooLarge, sanitize_utf8(file.path().string()) + " holds more than " +
                                                                          std::to_string(kSkillFileBytes) + " bytes"});
  }
  return file.read_start(kSkillFrontMatterBytes);
}

// The skill of a SKILL.md whose start is `start`, in the folder named `folder_name`.
std::optional<Skill> skill_of(const UntrustedFile::Start& start, const fs::path& folder_name) {
  std::string_view text = start.bytes;
  // A file cut short ends with its last whole line.
  if (!start.whole) text = text.substr(0, text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1);
  if (!is_valid_utf8(text)) return std::nullopt;
  const std::vector<std::string_view> lines = trimmed_lines(text);

  std::optional<std::string> name;
  std::string description;
  if (!lines.empty() && lines.front() == kFrontMatterFence) {
    for (std::size_t i = 1; i < lines.size() && lines[i] != kFrontMatterFence; ++i) {
      if (auto value = front_matter_value(lines[i], "name")) name = std::move(value);
      if (auto value = front_matter_value(lines[i], "description")) description = std::move(*value);
    }
  }
  if (!name) {
    if (folder_name.empty()) return std::nullopt;
    name = sanitize_utf8(folder_name.string());
  }
  return Skill{std::move(*name), std::move(description)};
}

// One search for skills: what it has listed and read against the bounds of one call,
// and what it passed over.
class SkillSearch {
 public:
  explicit SkillSearch(std::vector<std::string>* left_out) : left_out_(left_out) {}

  // The folder at `relative` beneath the trusted `root`; none when it is missing or
  // refused (which is noted).
  std::optional<UntrustedFolder> folder_beneath(const fs::path& root, const fs::path& relative) {
    auto trusted = UntrustedFolder::open_trusted(root);
    if (!trusted) return refused(trusted.error());
    auto folder = trusted->folder(relative);
    if (!folder) return refused(folder.error());
    return std::move(*folder);
  }

  // The SKILL.md of each entry of the folder that is a folder (a link in place of one
  // is refused as the file is opened, and noted).
  std::vector<Skill> skills_in_folder(const UntrustedFolder& folder) {
    std::vector<Skill> skills;
    for (const FolderEntry& entry : entries_of(folder)) {
      if (entry.kind != FolderEntry::Kind::Folder && entry.kind != FolderEntry::Kind::Link) continue;
      if (auto skill = read_skill(folder, fs::path(entry.name) / kSkillFileName, entry.name)) {
        skills.push_back(std::move(*skill));
      }
    }
    return skills;
  }

  // Every SKILL.md up to `depth` folder levels below the folder, depth first; no link
  // is looked through, and one named SKILL.md is noted.
  void find_skill_files(const UntrustedFolder& folder, int depth, std::vector<Skill>& found) {
    for (const FolderEntry& entry : entries_of(folder)) {
      if (entry.kind == FolderEntry::Kind::Folder) {
        if (depth == 0) continue;
        if (auto inner = folder.folder(entry.name)) {
          find_skill_files(*inner, depth - 1, found);
        } else {
          refused(inner.error());
        }
      } else if (entry.name == kSkillFileName) {
        if (auto skill = read_skill(folder, entry.name, folder.path().filename())) found.push_back(std::move(*skill));
      }
    }
  }

  // What was passed over beyond the notes kept, as a last line.
  void finish() {
    if (unnoted_ > 0) note(std::to_string(unnoted_) + " more were left out");
  }

 private:
  static constexpr std::size_t kNotesKept = 20;

  std::nullopt_t refused(const FileRefusal& refusal) {
    if (refusal.reason != FileRefusal::Reason::Missing) note(refusal.message + ": it was left out");
    return std::nullopt;
  }

  void note(std::string line) {
    if (left_out_ == nullptr) return;
    if (left_out_->size() < kNotesKept) {
      left_out_->push_back(std::move(line));
    } else {
      ++unnoted_;
    }
  }

  // The folder's entries within the bounds of a folder and of the search.
  std::vector<FolderEntry> entries_of(const UntrustedFolder& folder) {
    const std::string path = sanitize_utf8(folder.path().string());
    const std::string search_full = ": the search had listed " + std::to_string(kSkillSearchEntries) + " entries";
    const std::size_t room = std::min(kSkillFolderEntries, kSkillSearchEntries - entries_listed_);
    if (room == 0) {
      once(search_full_, path + " and what follows were not listed" + search_full);
      return {};
    }
    auto listing = folder.list(room);
    if (!listing) return {};  // an unlistable folder gives nothing
    entries_listed_ += listing->entries.size();
    if (listing->more && room < kSkillFolderEntries) {
      once(search_full_, path + " was listed in part" + search_full);
    } else if (listing->more) {
      note(path + " holds more than " + std::to_string(room) + " entries: the rest were left out");
    }
    return std::move(listing->entries);
  }

  std::optional<Skill> read_skill(const UntrustedFolder& folder, const fs::path& relative, const fs::path& folder_name) {
    if (files_read_ == kSkillSearchFiles || bytes_read_ >= kSkillSearchBytes) {
      once(files_full_, sanitize_utf8((folder.path() / relative).string()) +
                            " and what follows were not read: the search had read " + std::to_string(files_read_) +
                            " files, " + std::to_string(bytes_read_) + " bytes");
      return std::nullopt;
    }
    ++files_read_;
    auto file = folder.file(relative);
    if (!file) return refused(file.error());
    auto start = skill_file_start(*file);
    if (!start) return refused(start.error());
    bytes_read_ += start->bytes.size();
    return skill_of(*start, folder_name);
  }

  void once(bool& said, std::string line) {
    if (!said) note(std::move(line));
    said = true;
  }

  std::vector<std::string>* left_out_;
  std::size_t entries_listed_ = 0;
  std::size_t files_read_ = 0;
  std::size_t bytes_read_ = 0;
  std::size_t unnoted_ = 0;
  bool search_full_ = false;
  bool files_full_ = false;
};

}  // namespace

std::optional<Skill> parse_skill_file(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  auto opened = open_untrusted_file({folder, file.filename()});
  if (!opened) return std::nullopt;
  const auto start = skill_file_start(*opened);
  if (!start) return std::nullopt;
  return skill_of(*start, file.parent_path().filename());
}

std::vector<Skill> discover_skills(const std::vector<std::string>& repo_folders, std::vector<std::string>* left_out) {
  SkillSearch search(left_out);
  std::set<std::string> taken;
  std::vector<Skill> skills;
  const auto add_all = [&](std::vector<Skill> found) {
    for (Skill& skill : found) {
      if (taken.insert(skill.name).second) skills.push_back(std::move(skill));
    }
  };
  const auto home = home_dir();
  if (home) {
    if (auto folder = search.folder_beneath(*home / ".claude", "skills")) add_all(search.skills_in_folder(*folder));
  }
  for (const std::string& repo : repo_folders) {
    if (auto folder = search.folder_beneath(repo, fs::path(".claude") / "skills")) add_all(search.skills_in_folder(*folder));
  }
  if (home) {
    if (auto folder = search.folder_beneath(*home / ".claude", fs::path("plugins") / "marketplaces")) {
      std::vector<Skill> plugins;
      search.find_skill_files(*folder, kPluginSearchDepth, plugins);
      add_all(std::move(plugins));
    }
  }
  search.finish();
  std::sort(skills.begin(), skills.end(), [](const Skill& a, const Skill& b) { return a.name < b.name; });
  return skills;
}

}  // namespace corvanite
