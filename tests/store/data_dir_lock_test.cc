// The data folder's lock: one holder at a time, also within one process; a holder
// that dies (a lock left by a dead process) keeps no start out, whatever files it
// left; a child started while the lock is held does not hold it past its exec; and a
// lock file that is not a plain file of its own is refused without being followed.
#include "store/data_dir_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/eventually.h"
#include "support/file_mode.h"
#include "support/spawned_process.h"
#include "support/test_environment.h"

extern char** environ;

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;

class DataDirLockTest : public ::testing::Test {
 protected:
  fs::path lock_file() const { return env_.data_dir() / kDataDirLockFile; }

  TestEnvironment env_;
};

TEST_F(DataDirLockTest, OneHolderAtATimeAlsoWithinOneProcess) {
  {
    auto first = DataDirLock::take();
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->folder(), env_.data_dir());
    // Made for the user alone when missing.
    EXPECT_EQ(mode_of(env_.data_dir()), 0700u);
    EXPECT_EQ(mode_of(lock_file()), 0600u);

    const auto second = DataDirLock::take();
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().held_elsewhere);
    EXPECT_EQ(second.error().message,
              "Corvanite is already running with this data folder: " + env_.data_dir().string());
  }
  // Released with its holder; the file stays, and means nothing.
  EXPECT_TRUE(fs::exists(lock_file()));
  EXPECT_TRUE(DataDirLock::take());
}

TEST_F(DataDirLockTest, ALockOfAProcessThatDiedKeepsNoStartOut) {
  fs::create_directories(env_.data_dir());
  // Another program holding it, as the kernel sees it: flock(1) on the same file,
  // which becomes the sleep.
  SpawnedProcess holder(
      {{"/usr/bin/flock", "--nonblock", "--no-fork", lock_file().string(), "/bin/sleep", "600"}, {}, env_.root()});
  const auto held_by_it = [] {
    const auto taken = DataDirLock::take();
    return !taken && taken.error().held_elsewhere;
  };
  ASSERT_TRUE(eventually(held_by_it, std::chrono::seconds(60)));
  holder.signal(SIGKILL);
  ASSERT_TRUE(holder.wait(std::chrono::seconds(30)));
  EXPECT_TRUE(DataDirLock::take());
}

TEST_F(DataDirLockTest, AChildStartedWhileItIsHeldDoesNotHoldItAfterward) {
  pid_t child = -1;
  {
    auto lock = DataDirLock::take();
    ASSERT_TRUE(lock) << lock.error().message;
    // Spawned without closing anything, as a fork and exec in the program would be.
    const char* argv[] = {"/bin/sleep", "600", nullptr};
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  }
  // The spawn returns once the child's exec has begun, a moment before the exec
  // closes what closes on exec: the lock is free within that moment, while the
  // child runs on.
  EXPECT_TRUE(eventually([] { return DataDirLock::take().has_value(); }, std::chrono::seconds(10)));
  EXPECT_EQ(::kill(child, 0), 0) << "the child ended";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST_F(DataDirLockTest, ALockFileThatIsNotAPlainFileIsRefusedUnfollowed) {
  fs::create_directories(env_.data_dir());
  const fs::path elsewhere = env_.root() / "elsewhere";
  std::ofstream(elsewhere) << "kept";
  struct Case {
    const char* name;
    void (*make)(const fs::path& lock, const fs::path& elsewhere);
    const char* why;
  };
  const Case cases[] = {
      {"a link", [](const fs::path& lock, const fs::path& target) { fs::create_symlink(target, lock); },
       "Too many levels of symbolic links"},
      {"a pipe", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       "corvanite.lock is not a plain file"},
      {"a folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }, "Is a directory"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    fs::remove_all(lock_file());
    each.make(lock_file(), elsewhere);
    const auto taken = DataDirLock::take();
    ASSERT_FALSE(taken);
    EXPECT_FALSE(taken.error().held_elsewhere);
    EXPECT_EQ(taken.error().message.find("cannot lock the data folder " + env_.data_dir().string() + ": "), 0u)
        << taken.error().message;
    EXPECT_NE(taken.error().message.find(each.why), std::string::npos) << taken.error().message;
  }
  std::ifstream kept(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

}  // namespace
}  // namespace corvanite::testing
