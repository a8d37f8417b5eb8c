// Finding the agent's skills in the user's, the repositories' and the plugins'
// folders, and reading a SKILL.md's name and description; what an agent leaves
// there (links, a pipe, a huge file, more than a search reads) is read only as data,
// within bounds, and what is passed over is said.
#include "agent/skills.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "support/command_driver.h"
#include "support/git_fixture.h"
#include "support/peak_memory.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Makes the folders on the way as well. Binary mode keeps carriage returns and bytes that are not
// UTF-8 just as the cases give them.
void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string front_matter(const std::string& name, const std::string& description) {
  return "---\nname: " + name + "\ndescription: " + description + "\n---\nBody\n";
}

TEST(ParseSkillFile, ReadsTheFrontMatterElseNamesTheSkillByItsFolder) {
  testing::TestEnvironment env;
  // A matching pair of quotes is removed, while a mixed pair stays as text. When a key is repeated
  // the last one counts, but "Name", "name :" and lines after the closing dashes do not. An empty
  // name stays empty; the folder's name steps in only when the key is absent. Front matter that is
  // never closed is still read, and bytes that are not UTF-8 refuse the file.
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
  // A missing file gives the same empty result as an unreadable text, not an error.
  EXPECT_EQ(parse_skill_file(env.root() / "missing" / "SKILL.md"), std::nullopt);
}

TEST(DiscoverSkills, TheUserOverridesRepositoriesWhichOverridePlugins) {
  testing::TestEnvironment env;
  const fs::path home = env.home();
  const fs::path repo = env.root() / "repo";
  write(home / ".claude/skills/deploy/SKILL.md", front_matter("deploy", "user's"));
  // The folder is called deploy-copy but the skill names itself deploy: what decides an override
  // is the name in the front matter, not the folder.
  write(repo / ".claude/skills/deploy-copy/SKILL.md", front_matter("deploy", "repo's"));
  write(repo / ".claude/skills/lint/SKILL.md", front_matter("lint", "repo's"));
  write(repo / ".claude/skills/no-skill-here.txt", "x");
  const fs::path plugins = home / ".claude/plugins/marketplaces";
  write(plugins / "m/plugins/p/skills/lint/SKILL.md", front_matter("lint", "plugin's"));
  // The depth limit is tested from both sides: a file six folders below the marketplaces folder is
  // found, one seven folders below is not.
  write(plugins / "a/b/c/d/e/f/SKILL.md", front_matter("six-deep", "plugin's"));
  write(plugins / "a/b/c/d/e/f/g/SKILL.md", front_matter("seven-deep", "plugin's"));
  write(plugins / "a/skill.md", front_matter("lower-case", "plugin's"));

  // Of deploy the user's version is left, of lint the repository's. A repository folder that does
  // not exist adds nothing and does not stop the search.
  EXPECT_THAT(discover_skills({repo.string(), (env.root() / "missing").string()}),
              ElementsAre(Skill{"deploy", "user's"}, Skill{"lint", "repo's"}, Skill{"six-deep", "plugin's"}));
}

// The search of `repos` on a thread of its own, waited for ten seconds; a reader
// held at a pipe of `pipes` meanwhile is let go (a writer opens it) so that the test
// can end.
std::optional<std::vector<Skill>> search_in_time(const std::vector<std::string>& repos, std::vector<std::string>& left_out,
                                                 const std::vector<fs::path>& pipes) {
  // The thread writes into the caller's list by reference, so this function must not return before
  // the search has ended.
  auto search = std::async(std::launch::async, [&] { return discover_skills(repos, &left_out); });
  if (search.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return search.get();
  // Opening a pipe for writing without blocking succeeds when a reader is waiting, and closing it
  // at once gives that reader the end of the file. With no reader the open fails at once, so the
  // test does not get stuck here itself.
  for (const fs::path& pipe : pipes) ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
  search.wait();
  // The search has ended by now, but too late: the empty result tells the caller that the time ran
  // out.
  return std::nullopt;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(DiscoverSkills, WhatTheFoldersHoldIsReadAsDataAndWhatIsNoSkillFileIsLeftOutWithANote) {
  testing::TestEnvironment env;
  const fs::path home = env.home();
  const fs::path repo = env.root() / "repo";
  const fs::path elsewhere = env.root() / "repo-linked";
  // What the user keeps outside every skills folder.
  const fs::path secret = env.root() / "private" / "notes.md";
  // These names are easy to recognize, so a link that was followed would show up as an extra skill
  // in the result.
  write(secret, front_matter("secret-skill", "the user's secret"));
  write(env.root() / "private" / "skills" / "SKILL.md", front_matter("secret-folder", "the user's secret"));

  write(home / ".claude/skills/mine/SKILL.md", front_matter("mine", "user's"));
  fs::create_directories(home / ".claude/skills");
  fs::create_symlink(env.root() / "private" / "skills", home / ".claude/skills/linked-folder");
  const fs::path skills = repo / ".claude/skills";
  write(skills / "ok/SKILL.md", front_matter("ok", "repo's"));
  fs::create_directories(skills / "file-link");
  fs::create_symlink(secret, skills / "file-link/SKILL.md");
  fs::create_symlink(env.root() / "private" / "skills", skills / "folder-link");
  fs::create_directories(skills / "pipe");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a search
  // that just opened each SKILL.md would hang.
  ASSERT_EQ(::mkfifo((skills / "pipe/SKILL.md").c_str(), 0600), 0);
  fs::create_directories(skills / "sparse");
  { std::ofstream(skills / "sparse/SKILL.md"); }
  // The file is given a size of 1 GiB without that much being written, which keeps the test quick
  // while a reader that trusted the size would need the memory.
  fs::resize_file(skills / "sparse/SKILL.md", std::uintmax_t{1} << 30);
  // The front matter within what is read, a body past it that is no text.
  write(skills / "long/SKILL.md", front_matter("long", "a long one") + std::string(100 * 1024, 'x') + "\xff\n");
  // A repository whose .claude is a link to another's.
  write(env.root() / "other/.claude/skills/theirs/SKILL.md", front_matter("theirs", "the user's secret"));
  fs::create_directories(elsewhere);
  // Here the link sits above the skills folder, so checking just the skill's own folder or file
  // would miss it.
  fs::create_symlink(env.root() / "other/.claude", elsewhere / ".claude");
  const fs::path plugins = home / ".claude/plugins/marketplaces";
  write(plugins / "m/plugins/p/skills/plugged/SKILL.md", front_matter("plugged", "plugin's"));
  fs::create_directories(plugins / "m/linked");
  fs::create_symlink(secret, plugins / "m/linked/SKILL.md");
  fs::create_symlink(env.root() / "private" / "skills", plugins / "m/plugins/folder-link");

  testing::PeakMemory memory;
  // The peak may not be measurable everywhere; the memory check below is then skipped and the rest
  // of the test still counts.
  const bool marked = memory.mark();
  std::vector<std::string> left_out;
  const auto found = search_in_time({repo.string(), elsewhere.string()}, left_out, {skills / "pipe/SKILL.md"});
  ASSERT_TRUE(found) << "the search waited on the pipe";
  // The result is ordered by name across the sources, not source by source. The skill "long" is
  // accepted although its body ends in a byte that is not UTF-8, because that byte lies beyond the
  // part that is read.
  EXPECT_THAT(*found, ElementsAre(Skill{"long", "a long one"}, Skill{"mine", "user's"}, Skill{"ok", "repo's"},
                                  Skill{"plugged", "plugin's"}));
  // The limit of 64 MiB is far below the 1 GiB of the sparse file, so ordinary allocations pass
  // and reading the whole file does not.
  if (marked) EXPECT_LT(memory.growth(), 64u << 20) << "the huge file is not read whole";

  const std::string notes = joined(left_out);
  // The links stand at different levels: a skill's folder, a SKILL.md, the .claude folder of a
  // repository and a file in a plugin's tree. Each is named by the path of the link itself, not by
  // its target.
  for (const fs::path& link : {home / ".claude/skills/linked-folder", skills / "file-link/SKILL.md",
                               skills / "folder-link", elsewhere / ".claude", plugins / "m/linked/SKILL.md"}) {
    EXPECT_THAT(notes, HasSubstr(link.string() + " is a symbolic link, which is not followed: it was left out"));
  }
  EXPECT_THAT(notes, HasSubstr((skills / "pipe/SKILL.md").string() + " is a named pipe, not a regular file: it was left out"));
  EXPECT_THAT(notes, HasSubstr((skills / "sparse/SKILL.md").string() + " holds more than 1048576 bytes: it was left out"));
  EXPECT_THAT(notes, Not(HasSubstr("plugins/folder-link"))) << "a link in a plugin's tree is passed over unlooked-at";
  // Seven notes: five links, the pipe and the oversized file. The exact count also catches a note
  // that is given twice.
  EXPECT_EQ(left_out.size(), 7u) << notes;
}

TEST(DiscoverSkills, OneSearchListsAndReadsWithinItsBoundsAndSaysWhereItStopped) {
  testing::TestEnvironment env;
  // More skill folders than one folder's listing takes, then one more repository:
  // the listing takes its bound, and the files read reach theirs with it.
  const fs::path many = env.root() / "many";
  // The loop runs up to and including the bound, which makes one folder too many. The files have
  // no front matter, so each skill is named by its numbered folder and none overrides another.
  for (std::size_t i = 0; i <= kSkillFolderEntries; ++i) write(many / ".claude/skills" / std::to_string(i) / "SKILL.md", "x\n");
  const fs::path last = env.root() / "last";
  write(last / ".claude/skills/last/SKILL.md", front_matter("last", ""));
  std::vector<std::string> left_out;
  // One folder's listing and the files read in one search both stop at 1000. The first repository
  // uses up both, so the skill of the second is left unread and the note names it as the place
  // where reading stopped.
  EXPECT_EQ(discover_skills({many.string(), last.string()}, &left_out).size(), kSkillFolderEntries);
  EXPECT_THAT(joined(left_out), HasSubstr((many / ".claude/skills").string() + " holds more than 1000 entries: the rest were left out"));
  EXPECT_THAT(joined(left_out), HasSubstr((last / ".claude/skills/last/SKILL.md").string() +
                                          " and what follows were not read: the search had read 1000 files"));

  // Files whose start fills the read of each: the bytes read in all reach their bound first.
  const fs::path full = env.root() / "full";
  // The number of full reads that fit into the bytes allowed for one search. It has to lie below
  // the bound on files, or that bound would be reached first and this one not tested.
  const std::size_t room = kSkillSearchBytes / kSkillFrontMatterBytes;
  for (std::size_t i = 0; i < room + 10; ++i) {
    // One byte more than a single read takes, so each file uses up its full share. Line breaks
    // alone hold no front matter, which again leaves the folder's number as the name.
    write(full / ".claude/skills" / std::to_string(i) / "SKILL.md", std::string(kSkillFrontMatterBytes + 1, '\n'));
  }
  // Cleared so that a note from the first search cannot satisfy the check below.
  left_out.clear();
  EXPECT_EQ(discover_skills({full.string()}, &left_out).size(), room);
  EXPECT_THAT(joined(left_out), HasSubstr(" bytes")) << joined(left_out);
}

TEST(ListSkills, ListsTheProjectsSkillsOrFailsForAnUnknownProject) {
  testing::TestEnvironment env;
  testing::CommandDriver driver;
  const fs::path repo = testing::make_repository(env.root() / "repo");
  // The folders are made in the order b, a, and the answer lists a before beta, so the order comes
  // from the names and not from when they were made.
  write(repo / ".claude/skills/b/SKILL.md", front_matter("beta", "second"));
  write(repo / ".claude/skills/a/SKILL.md", "no front matter");
  const std::string project_id =
      driver.ok("create_project", {{"name", "App"}, {"key", "APP"}, {"repoPaths", {repo.string()}}})["id"];
  // The raw text is compared, not parsed JSON, which also fixes the order of the fields and keeps
  // an empty description present as an empty string.
  EXPECT_EQ(driver.call("list_skills", {{"projectId", project_id}}).text,
            R"([{"name":"a","description":""},{"name":"beta","description":"second"}])");
  EXPECT_EQ(driver.error("list_skills", {{"projectId", "nope"}}), "project not found: nope");
}

}  // namespace
}  // namespace corvanite
