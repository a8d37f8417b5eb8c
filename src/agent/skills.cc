#include "agent/skills.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include "util/file_io.h"
#include "util/home_dir.h"
#include "util/text.h"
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

// The entries of a folder in listing order; nothing when it cannot be listed.
std::vector<fs::directory_entry> folder_entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
  return entries;
}

// Each entry's SKILL.md, when it has one that parses.
std::vector<Skill> skills_in_folder(const fs::path& folder) {
  std::vector<Skill> skills;
  for (const auto& entry : folder_entries(folder)) {
    if (auto skill = parse_skill_file(entry.path() / kSkillFileName)) skills.push_back(std::move(*skill));
  }
  return skills;
}

// Every SKILL.md up to `depth` folder levels below `folder`, depth first.
void find_skill_files(const fs::path& folder, int depth, std::vector<Skill>& found) {
  for (const auto& entry : folder_entries(folder)) {
    std::error_code error;
    if (entry.is_directory(error)) {  // links followed
      if (depth > 0) find_skill_files(entry.path(), depth - 1, found);
    } else if (!error && entry.path().filename().native() == kSkillFileName) {
      if (auto skill = parse_skill_file(entry.path())) found.push_back(std::move(*skill));
    }
  }
}

}  // namespace

std::optional<Skill> parse_skill_file(const fs::path& file) {
  const auto text = read_whole_file(file);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  const std::vector<std::string_view> lines = trimmed_lines(*text);

  std::optional<std::string> name;
  std::string description;
  if (!lines.empty() && lines.front() == kFrontMatterFence) {
    for (std::size_t i = 1; i < lines.size() && lines[i] != kFrontMatterFence; ++i) {
      if (auto value = front_matter_value(lines[i], "name")) name = std::move(value);
      if (auto value = front_matter_value(lines[i], "description")) description = std::move(*value);
    }
  }
  if (!name) {
    const fs::path folder_name = file.parent_path().filename();
    if (folder_name.empty()) return std::nullopt;
    name = sanitize_utf8(folder_name.string());
  }
  return Skill{std::move(*name), std::move(description)};
}

std::vector<Skill> discover_skills(const std::vector<std::string>& repo_folders) {
  std::set<std::string> taken;
  std::vector<Skill> skills;
  const auto add_all = [&](std::vector<Skill> found) {
    for (Skill& skill : found) {
      if (taken.insert(skill.name).second) skills.push_back(std::move(skill));
    }
  };
  const auto home = home_dir();
  if (home) add_all(skills_in_folder(*home / ".claude" / "skills"));
  for (const std::string& repo : repo_folders) add_all(skills_in_folder(fs::path(repo) / ".claude" / "skills"));
  if (home) {
    std::vector<Skill> plugins;
    find_skill_files(*home / ".claude" / "plugins" / "marketplaces", kPluginSearchDepth, plugins);
    add_all(std::move(plugins));
  }
  std::sort(skills.begin(), skills.end(), [](const Skill& a, const Skill& b) { return a.name < b.name; });
  return skills;
}

}  // namespace corvanite
