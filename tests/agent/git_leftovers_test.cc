// The put-aside at a sandboxed session's end as one step with its recovery: cut
// short (by a kill after some entries moved, or a disk that filled), the task's
// sandbox folder stays, and the next removal (the next start's sweep) moves the
// rest; the history then tells of all of them once, nothing lost.
#include <sys/mount.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "agent/agent_runtime.h"
#include "agent/git_leftovers.h"
#include "git/put_aside.h"
#include "store/data_dir.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::shell;
using testing::write_file;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A data folder on a small disk of its own, which the test can fill.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=8m") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Writes a file until the disk is full.
  void fill() {
    std::FILE* file = std::fopen((folder_ / "filler").c_str(), "w");
    ASSERT_NE(file, nullptr);
    const std::string block(64 * 1024, 'x');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {}
    std::fclose(file);
  }
  void free() { fs::remove(folder_ / "filler"); }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

class GitLeftoversTest : public ::testing::Test {
 protected:
  GitLeftoversTest() {
    env_.set("CORVANITE_DATA_DIR", disk_folder_.string());
    // A worktree top as the program makes it (a .git file), and a sandboxed
    // session's folder that its launch left, as a killed program leaves it.
    fs::create_directories(tree_);
    write_file(tree_ / ".git", "gitdir: /nowhere\n");
    write_file(*data_dir() / "sandbox" / "t1" / "repositories.json", "[]");
  }

  void nest(const std::string& folder) { (void)shell(tree_, "git init -q " + folder); }
  bool sandbox_folder_stays() const { return fs::exists(*data_dir() / "sandbox" / "t1"); }

  testing::TestEnvironment env_;
  fs::path disk_folder_ = env_.root() / "disk";
  SmallDisk disk_{disk_folder_};
  fs::path tree_ = disk_folder_ / "workspaces" / "t1" / "app";
};

TEST_F(GitLeftoversTest, APutAsideCutShortByAKillOrAFullDiskIsFinishedByTheNextStartAndToldOfOnce) {
  ASSERT_TRUE(disk_.mounted()) << "the test mounts a small disk of its own (as root)";
  // A kill after the first entry moved: the folder stays, the history told of none.
  nest("one");
  EXPECT_THAT(put_aside_git_leftovers("t1", tree_.parent_path(), {}).failures, IsEmpty());
  nest("two");

  // The disk fills before the next removal: nothing moves, the folder stays.
  disk_.fill();
  ::testing::internal::CaptureStderr();
  remove_sandbox_settings("t1");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("put-aside warning (task t1): "));
  EXPECT_TRUE(fs::exists(tree_ / "two" / ".git"));
  EXPECT_TRUE(sandbox_folder_stays());

  // The next start, with room again: the rest moves and the folder goes.
  disk_.free();
  remove_sandbox_leftovers();
  EXPECT_FALSE(fs::exists(tree_ / "two" / ".git"));
  EXPECT_FALSE(sandbox_folder_stays());
  const PutAsideNews news = unannounced_put_aside("t1");
  EXPECT_THAT(news.first, UnorderedElementsAre(Field(&PutAsideEntry::path, "app/one/.git"),
                                               Field(&PutAsideEntry::path, "app/two/.git")));
  EXPECT_THAT(put_aside_note(news), ::testing::HasSubstr("app/two/.git"));
  for (const PutAsideEntry& entry : put_aside_entries("t1")) EXPECT_TRUE(fs::exists(entry.stored / "HEAD"));
  ASSERT_TRUE(note_put_aside_announced("t1", news.names));
  EXPECT_THAT(unannounced_put_aside("t1").names, IsEmpty());
  EXPECT_THAT(put_aside_entries("t1"), ::testing::SizeIs(2));
}

}  // namespace
}  // namespace corvanite
