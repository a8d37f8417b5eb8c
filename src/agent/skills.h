// The skills the agent can use for a project: folders with a SKILL.md file in the
// user's ~/.claude/skills, in each repository's .claude/skills, and anywhere up to
// six folder levels below the installed plugins' ~/.claude/plugins/marketplaces.
// Each is named by its file's front matter or else by its folder.
//
// An agent writes what a repository holds (it commits there, and planning runs work
// in it), and a marketplace is someone else's, so every folder is listed and every
// file read as data: from the user's ~/.claude or the repository's folder down, no
// link is followed, only a regular file is read and never waited on, and only the
// start of each, where its front matter is. What one search lists and reads is
// bounded; what is passed over for any of this is said in `left_out`. Missing and
// unlistable folders and files without a SKILL.md give nothing, silently. Reads
// only; safe from any thread.
#pragma once

#include <cstddef>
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

// What one search reads at most: the start of each SKILL.md (a front matter runs to
// a few hundred bytes), of a SKILL.md no more than the largest a skill's file is (the
// agent takes the whole file into its context: one runs to some tens of KiB), the
// entries of one folder, the entries listed and the files read in all, and the bytes
// read in all.
inline constexpr std::size_t kSkillFrontMatterBytes = 16 * 1024;
inline constexpr std::size_t kSkillFileBytes = 1024 * 1024;
inline constexpr std::size_t kSkillFolderEntries = 1000;
inline constexpr std::size_t kSkillSearchEntries = 20000;
inline constexpr std::size_t kSkillSearchFiles = 1000;
inline constexpr std::size_t kSkillSearchBytes = 8 * 1024 * 1024;

// The skill a SKILL.md file describes, from its first kSkillFrontMatterBytes; none
// when that is not UTF-8 text, when the file is no regular file (a link to one
// included) or larger than kSkillFileBytes, or when it names no skill and its folder
// has no name.
std::optional<Skill> parse_skill_file(const std::filesystem::path& file);

// The user's skills, then the repositories' in order, then the plugins'; the first
// of a name wins. Ordered by name. Each line of `left_out`, when given, names what
// was passed over and why.
std::vector<Skill> discover_skills(const std::vector<std::string>& repo_folders,
                                   std::vector<std::string>* left_out = nullptr);

template <typename Json>
void to_json(Json& json, const Skill& skill) {
  json = Json::object();
  json["name"] = skill.name;
  json["description"] = skill.description;
}

}  // namespace corvanite
