// The skills the agent can use for a project: folders with a SKILL.md file in the
// user's ~/.claude/skills, in each repository's .claude/skills, and anywhere up to
// six folder levels below the installed plugins' ~/.claude/plugins/marketplaces.
// Each is named by its file's front matter or else by its folder. Reads only;
// unreadable files and folders are skipped. Safe from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanite {

struct Skill {
  std::string name;
  std::string description;  // empty when the file gives none

  bool operator==(const Skill&) const = default;
};

// The skill a SKILL.md file describes; none when it cannot be read as UTF-8 text, or
// when it names no skill and its folder has no name.
std::optional<Skill> parse_skill_file(const std::filesystem::path& file);

// The user's skills, then the repositories' in order, then the plugins'; the first
// of a name wins. Ordered by name.
std::vector<Skill> discover_skills(const std::vector<std::string>& repo_folders);

template <typename Json>
void to_json(Json& json, const Skill& skill) {
  json = Json::object();
  json["name"] = skill.name;
  json["description"] = skill.description;
}

}  // namespace corvanite
