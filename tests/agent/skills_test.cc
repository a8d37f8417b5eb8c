// Finding the agent's skills in the user's, the repositories' and the plugins'
// folders, and reading a SKILL.md's name and description.
#include "agent/skills.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/command_driver.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string front_matter(const std::string& name, const std::string& description) {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\nBody\n";
}

TEST(ParseSkillFile, ReadsTheFrontMatterElseNamesTheSkillByItsFolder) {
  testing::TestEnvironment env;
  const struct {
    const char* folder;
    std::string text;
    std::optional<Skill> skill;
  } cases[] = {
      {"quoted", "---\nname: \"Deploy\"\ndescription: 'Ship it'\n---\n", Skill{"Deploy", "Ship it"}},
      {"release-notes", "# Release notes\nname: not front matter\n", Skill{"release-notes", ""}},
      {"crlf", "---\r\n  name:  Build  \r\ndescription:\r\n---\r\n", Skill{"Build", ""}},
      {"later-wins", "---\nname: a\nname: b\nName: c\nname : d\n---\nname: e\n", Skill{"b", ""}},
      {"empty-name", "---\nname:\n---\n", Skill{"", ""}},
      {"unclosed", "---\ndescription: \"half'\n", Skill{"unclosed", "\"half'"}},
      {"not-utf8", "---\nname: \xff\n---\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path file = env.root() / c.folder / "SKILL.md";
    write(file, c.text);
    EXPECT_EQ(parse_skill_file(file), c.skill) << c.folder;
  }
  EXPECT_EQ(parse_skill_file(env.root() / "missing" / "SKILL.md"), std::nullopt);
}

TEST(DiscoverSkills, TheUserOverridesRepositoriesWhichOverridePlugins) {
  testing::TestEnvironment env;
  const fs::path home = env.home();
  const fs::path repo = env.root() / "repo";
  write(home / ".claude/skills/deploy/SKILL.md", front_matter("deploy", "user's"));
  write(repo / ".claude/skills/deploy-copy/SKILL.md", front_matter("deploy", "repo's"));
  write(repo / ".claude/skills/lint/SKILL.md", front_matter("lint", "repo's"));
  write(repo / ".claude/skills/no-skill-here.txt", "x");
  const fs::path plugins = home / ".claude/plugins/marketplaces";
  write(plugins / "m/plugins/p/skills/lint/SKILL.md", front_matter("lint", "plugin's"));
  write(plugins / "a/b/c/d/e/f/SKILL.md", front_matter("six-deep", "plugin's"));
  write(plugins / "a/b/c/d/e/f/g/SKILL.md", front_matter("seven-deep", "plugin's"));
  write(plugins / "a/skill.md", front_matter("lower-case", "plugin's"));

  EXPECT_THAT(discover_skills({repo.string(), (env.root() / "missing").string()}),
              ElementsAre(Skill{"deploy", "user's"}, Skill{"lint", "repo's"}, Skill{"six-deep", "plugin's"}));
}

TEST(ListSkills, ListsTheProjectsSkillsOrFailsForAnUnknownProject) {
  testing::TestEnvironment env;
  testing::CommandDriver driver;
  const fs::path repo = testing::make_repository(env.root() / "repo");
  write(repo / ".claude/skills/b/SKILL.md", front_matter("beta", "second"));
  write(repo / ".claude/skills/a/SKILL.md", "no front matter");
  const std::string project_id =
      driver.ok("create_project", {{"name", "App"}, {"key", "APP"}, {"repoPaths", {repo.string()}}})["id"];
  EXPECT_EQ(driver.call("list_skills", {{"projectId", project_id}}).text,
            R"([{"name":"a","description":""},{"name":"beta","description":"second"}])");
  EXPECT_EQ(driver.error("list_skills", {{"projectId", "nope"}}), "project not found: nope");
}

}  // namespace
}  // namespace corvanite
