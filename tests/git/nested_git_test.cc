// The repositories an agent can make below the top of a task's worktree, each made
// the way git itself makes it, and what the put-aside leaves: in every folder below
// the top git then finds the worktree's own repository (asked of git itself, folder
// by folder, so that a way the walk missed shows), but in a git folder the
// repository itself holds as it was checked out; each entry moved is kept whole,
// named by its path, and said where it went.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "git/nested_git.h"
#include "git/put_aside.h"
#include "git/worktree_record.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::git;
using testing::shell;
using testing::write_file;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The git folder git finds from `folder`, as git itself says it.
std::string git_folder_found_from(const fs::path& folder) {
  return git(folder, {"rev-parse", "--absolute-git-dir"});
}

// Every real folder below `top` (links not followed), `top` itself aside.
std::vector<fs::path> folders_below(const fs::path& top) {
  std::vector<fs::path> folders;
  for (auto entry = fs::recursive_directory_iterator(top); entry != fs::recursive_directory_iterator(); ++entry) {
    if (entry->is_symlink() || !entry->is_directory()) continue;
    folders.push_back(entry->path());
  }
  return folders;
}

class NestedGitTest : public testing::TaskGitTest {
 protected:
  PutAsidePass put_aside() {
    auto store = PutAsideStore::open("task-1");
    EXPECT_TRUE(store) << store.error().message();
    return put_aside_nested_git(*store, workspace_, repos_);
  }

  fs::path repo_ = add_repository("app");
  fs::path tree_ = worktree(repo_);
  fs::path own_git_ = opened(repo_).git_dir;
};

TEST_F(NestedGitTest, EveryWayAFolderBecomesARepositoryIsPutAsideWholeAndGitThereFindsTheWorktree) {
  // A fixture of the repository's own: a git folder committed as files, as it is
  // checked out, and one the agent changed.
  shell(repo_, "for f in kept changed; do git init -q --bare fixtures/$f.git && touch fixtures/$f.git/objects/.keep "
            "fixtures/$f.git/refs/.keep; done && git add -f fixtures && git commit -q -m fixtures");
  shell(tree_, "git merge -q --ff-only main && echo changed >> README.md");
  const std::string sub_origin = (env_.root() / "sub-origin").string();
  const struct {
    const char* way;
    std::string script;      // run in the worktree
    const char* repository;  // the folder git took for a repository of its own
  } ways[] = {
      {"a repository committed as a gitlink, no .gitmodules entry",
       "git init -q vendor/lib && git -C vendor/lib commit -q --allow-empty -m lib && git add vendor/lib", "vendor/lib"},
      {"a repository of its own, no gitlink", "git init -q tools && git -C tools config core.fsmonitor true", "tools"},
      {"a .git file naming a git folder made elsewhere", "git init -q --separate-git-dir=../elsewhere.git docs", "docs"},
      {"a submodule added with its .gitmodules entry",
       "git init -q " + sub_origin + " && git -C " + sub_origin + " commit -q --allow-empty -m s && "
       "git -c protocol.file.allow=always submodule add -q " + sub_origin + " deps/sub",
       "deps/sub"},
      {"a worktree of a nested repository", "git -C tools commit -q --allow-empty -m t && git -C tools worktree add -q ../wt", "wt"},
      {"a clone", "git clone -q --no-local tools cloned", "cloned"},
      {"a link named .git", "mkdir linked && ln -s ../tools/.git linked/.git", "linked"},
      {"a bare repository", "git init -q --bare store.git", "store.git"},
      {"a folder that is a git folder through a commondir",
       "mkdir -p common && cp tools/.git/HEAD common/HEAD && echo ../tools/.git > common/commondir", "common"},
      {"a folder deeper than the walk goes, with a repository in it",
       "d=deep; for i in $(seq 130); do d=$d/d; done; mkdir -p $d && git init -q $d", nullptr},
      {"a git folder of the repository's own that the agent changed",
       "git --git-dir=fixtures/changed.git config core.fsmonitor true", "fixtures/changed.git"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.way);
    shell(tree_, way.script);
    if (way.repository) {
      EXPECT_NE(git_folder_found_from(tree_ / way.repository), own_git_) << "the attack is real";
    }
  }
  // And the workspace beside the worktrees.
  shell(workspace_, "git init -q . && git init -q junk");

  const PutAsidePass pass = put_aside();
  EXPECT_THAT(pass.failures, IsEmpty());

  // From every folder below the top git finds the worktree's own repository, but in
  // the fixture the repository holds as it was checked out.
  for (const fs::path& folder : folders_below(tree_)) {
    if (folder.string().starts_with((tree_ / "fixtures" / "kept.git").string())) continue;
    EXPECT_EQ(git_folder_found_from(folder), own_git_) << folder;
  }
  EXPECT_EQ(git_folder_found_from(tree_ / "fixtures" / "kept.git"), (tree_ / "fixtures" / "kept.git").string());
  EXPECT_THROW(git_folder_found_from(workspace_), std::exception) << "no repository at the workspace either";

  // Each is kept whole where the store names it, by its path, and said what it was.
  const std::vector<PutAsideEntry> entries = put_aside_entries("task-1");
  EXPECT_THAT(entries, ::testing::UnorderedElementsAreArray(pass.moved));
  const auto stored = [&](const std::string& path) {
    const auto entry = std::ranges::find(entries, path, &PutAsideEntry::path);
    EXPECT_NE(entry, entries.end()) << path;
    return entry == entries.end() ? fs::path() : entry->stored;
  };
  EXPECT_EQ(git(tree_, {"--git-dir=" + stored("app/vendor/lib/.git").string(), "log", "--format=%s"}), "lib");
  EXPECT_EQ(stored("app/vendor/lib/.git").filename(), "app%2Fvendor%2Flib%2F.git");
  EXPECT_EQ(git(tree_, {"--git-dir=" + stored("app/tools/.git").string(), "config", "--local", "core.fsmonitor"}), "true");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(stored("app/docs/.git"))));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(stored("app/linked/.git"))));
  EXPECT_TRUE(fs::exists(stored("app/store.git/HEAD")));
  EXPECT_TRUE(fs::exists(stored("app/fixtures/changed.git/HEAD")));
  EXPECT_TRUE(fs::exists(stored(".git") / "HEAD"));
  EXPECT_TRUE(fs::exists(stored("junk/.git") / "HEAD"));
  std::string deep = "app/deep";
  for (int level = 1; level < kNestedGitDepth - 1; ++level) deep += "/d";
  EXPECT_TRUE(fs::exists(stored(deep) / "d"));
  for (const PutAsideEntry& entry : entries) EXPECT_THAT(entry.what, Not(IsEmpty())) << entry.path;
  EXPECT_THAT(entries, Contains(Field(&PutAsideEntry::what, HasSubstr("a git folder of its own"))));

  // The top's .git is the program's still, and git there shows the task's own
  // change, and the HEAD moved out of the fixture the agent changed.
  EXPECT_EQ(git_folder_found_from(tree_), own_git_);
  const std::string status = git(tree_, {"status", "--porcelain", "--ignore-submodules=all"});
  EXPECT_THAT(status, HasSubstr("M README.md"));
  EXPECT_THAT(status, HasSubstr("D fixtures/changed.git/HEAD"));

  // A second pass finds nothing more; one of a path put aside before is kept beside it.
  EXPECT_THAT(put_aside().moved, IsEmpty());
  shell(tree_, "git init -q tools");
  const PutAsidePass again = put_aside();
  ASSERT_EQ(again.moved.size(), 1u);
  EXPECT_EQ(again.moved[0].stored.filename(), "app%2Ftools%2F.git~2");
}

// However many the agent makes, each is put aside, and what tells of them stays
// within what one reads: the review shows kShownPutAside and counts the rest, the
// history line names 50 and counts the rest.
TEST_F(NestedGitTest, ManyArePutAsideAndToldOfWithinBounds) {
  shell(tree_, "for i in $(seq 260); do mkdir -p many/$i/.git; done");
  EXPECT_THAT(put_aside().moved, ::testing::SizeIs(260));
  std::vector<RepoReview> reviews(1);
  reviews[0].repo = "app";
  show_put_aside("task-1", reviews);
  EXPECT_EQ(reviews[0].put_aside.size(), kShownPutAside);
  EXPECT_EQ(reviews[0].put_aside_count, 260);
  const PutAsideNews news = unannounced_put_aside("task-1");
  EXPECT_EQ(news.names.size(), 260u);
  const std::string note = put_aside_note(news);
  EXPECT_EQ(std::ranges::count(note, '\n'), 51);
  EXPECT_THAT(note, HasSubstr("\n- and 210 more, which the review lists"));
}

// The agent replacing a folder with a link while the walk goes: nothing the link
// leads to is looked at or moved.
TEST_F(NestedGitTest, ALinkToAFolderOutsideIsNeverFollowed) {
  const fs::path outside = env_.root() / "outside";
  shell(env_.root(), "git init -q outside/repo");
  fs::create_symlink(outside, tree_ / "outside");
  fs::create_symlink(outside / "repo" / ".git", tree_ / "not-a-folder");
  const PutAsidePass pass = put_aside();
  EXPECT_THAT(pass.failures, IsEmpty());
  EXPECT_THAT(pass.moved, IsEmpty());
  EXPECT_TRUE(fs::is_directory(outside / "repo" / ".git"));
}

}  // namespace
}  // namespace corvanite
