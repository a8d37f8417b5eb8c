// What a sandboxed session is granted and what it leaves behind, on real git
// repositories and folders: git's grants for a commit on the task branch, the
// runtime's mount points kept out of git and removed, the agent's transcript
// folder, the npm cache npx really uses, and the runtime's private folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "agent/agent_runtime.h"
#include "agent/discovery.h"
#include "agent/npx_cache.h"
#include "agent/sandbox_git_access.h"
#include "agent/sandbox_mount_points.h"
#include "store/transcript_locator.h"
#include "support/git_fixture.h"
#include "support/test_environment.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::git;
using testing::read_file;
using testing::write_file;

constexpr std::string_view kBranch = "corvanite/app-1-fix";

class SandboxAccessTest : public ::testing::Test {
 protected:
  SandboxAccessTest() {
    repository_ = testing::make_repository(env_.root() / "repos" / "app");
    git(repository_, {"branch", "feature"});
    worktree_ = env_.root() / "workspace" / "app";
    git(repository_, {"worktree", "add", "-q", "-b", std::string(kBranch), worktree_.string()});
    git_folder_ = fs::canonical(repository_ / ".git");
  }

  testing::TestEnvironment env_;
  fs::path repository_;
  fs::path worktree_;
  fs::path git_folder_;
};

TEST_F(SandboxAccessTest, GitIsReadableWhereTheRepositoryKeepsItAndNothingOfItIsWritable) {
  // The repository borrows objects from another folder, which its task's own
  // repository then borrows too.
  const fs::path borrowed = env_.root() / "borrowed-objects";
  fs::create_directories(borrowed);
  write_file(git_folder_ / "objects" / "info" / "alternates", borrowed.string() + "\n");
  const auto access = sandbox_git_access(repository_, worktree_);
  ASSERT_TRUE(access) << access.error().message();
  EXPECT_THAT(access->readable, ElementsAre(git_folder_, fs::canonical(borrowed)));
  // The worktree's .git and .gitmodules and the settings of the task's own repository.
  const fs::path own = fs::canonical(worktree_).parent_path() / ".corvanite-task-git" / "app";
  EXPECT_THAT(access->write_denied,
              ElementsAre(fs::canonical(worktree_) / ".git", fs::canonical(worktree_) / ".gitmodules", own / "config",
                          own / "config.worktree", own / "commondir", own / "info"));
}

TEST_F(SandboxAccessTest, AWorktreeWhoseGitFileNamesAnotherFolderIsGrantedNothing) {
  const fs::path other = env_.root() / "workspace2" / "app";
  git(repository_, {"worktree", "add", "-q", "-b", "corvanite/app-2-other", other.string()});
  const struct {
    const char* name;
    std::string git_file;
  } cases[] = {
      {"another task's worktree folder", "gitdir: " + (git_folder_ / "worktrees" / "app1").string() + "\n"},
      {"a git folder of the agent's making", "gitdir: " + (env_.root() / "made").string() + "\n"},
  };
  fs::create_directories(env_.root() / "made");
  for (const auto& c : cases) {
    write_file(worktree_ / ".git", c.git_file);
    const auto access = sandbox_git_access(repository_, worktree_);
    ASSERT_FALSE(access) << c.name;
    EXPECT_THAT(access.error().message(), HasSubstr("git refuses the worktree " + fs::canonical(worktree_).string()));
  }
}

// The names of the mount points expected for the runtime's own list in the worktree.
std::vector<std::string> mount_point_names(const std::vector<UntrustedPath>& points) {
  std::vector<std::string> names;
  for (const UntrustedPath& point : points) names.push_back(point.relative.string());
  return names;
}

TEST_F(SandboxAccessTest, MountPointsStayOutOfGitAndOnlyTheEmptyNewOnesGo) {
  write_file(worktree_ / ".bashrc", "mine\n");
  fs::create_directories(worktree_ / ".claude");
  const auto expected = [&] { return expected_mount_points(runtime_denied_paths(worktree_), {worktree_}); };
  EXPECT_THAT(mount_point_names(expected()),
              ElementsAre(".gitconfig", ".gitmodules", ".bash_profile", ".zshrc", ".zprofile", ".profile",
                          ".ripgreprc", ".mcp.json", ".vscode", ".idea", ".claude/commands", ".claude/agents"));
  fs::remove(worktree_ / ".claude");
  EXPECT_THAT(mount_point_names(expected()), Contains(".claude"));

  const auto exclude = worktree_exclude_file(worktree_);
  ASSERT_TRUE(exclude);
  EXPECT_EQ(*exclude, git_folder_ / "info" / "exclude");
  const std::string before = read_file(*exclude);
  const fs::path record = env_.root() / "mount-points.json";
  ASSERT_TRUE(prepare_mount_points(record, expected(), {{worktree_, *exclude}}, "task-1"));
  ASSERT_TRUE(prepare_mount_points(env_.root() / "other.json", expected(), {{worktree_, *exclude}}, "task-2"));

  // What the runtime leaves when it is killed: empty files and an empty folder.
  for (const char* file : {".gitconfig", ".profile", ".mcp.json", ".vscode"}) write_file(worktree_ / file, "");
  fs::create_directories(worktree_ / ".claude");
  write_file(worktree_ / ".zshrc", "written meanwhile\n");
  EXPECT_EQ(git(worktree_, {"status", "--porcelain", "--untracked-files=all"}), "?? .bashrc");

  clear_mount_points(record, "task-1");
  for (const char* gone : {".gitconfig", ".profile", ".mcp.json", ".vscode", ".claude"}) {
    EXPECT_FALSE(fs::exists(worktree_ / gone)) << gone;
  }
  EXPECT_EQ(read_file(worktree_ / ".bashrc"), "mine\n");
  EXPECT_EQ(read_file(worktree_ / ".zshrc"), "written meanwhile\n");
  EXPECT_THAT(read_file(*exclude), Not(HasSubstr("task-1")));
  EXPECT_THAT(read_file(*exclude), HasSubstr("task-2"));
  clear_mount_points(env_.root() / "other.json", "task-2");
  EXPECT_EQ(read_file(*exclude), before);
  clear_mount_points(env_.root() / "no-record.json", "task-3");  // nothing noted, nothing done
}

// Whatever is denied, by the grants or by the runtime itself: a mount point is noted
// only in a folder the agent may write, at the first missing name, and never past a
// link or a file; the hooks of a repository one folder down count, before there are
// any. Removing goes through no link the agent put there since.
TEST_F(SandboxAccessTest, MountPointsAreExpectedForEveryDeniedPathTheAgentCouldMake) {
  const fs::path root = env_.root() / "writable";
  const fs::path outside = env_.root() / "outside";
  fs::create_directories(root / "real");
  fs::create_directories(outside);
  fs::create_symlink(outside, root / "link");
  write_file(root / "file", "");
  const std::vector<UntrustedPath> points =
      expected_mount_points({root / "missing" / "deeper" / "hooks", root / "real" / "config", root / "link" / "x",
                             root / "file" / "x", outside / "y", root / "missing" / "other"},
                            {root});
  EXPECT_THAT(mount_point_names(points), ElementsAre("missing", "real/config"));

  const fs::path nested = worktree_ / "vendored";
  git(worktree_, {"init", "-q", nested.string()});
  fs::remove_all(nested / ".git" / "hooks");
  EXPECT_THAT(runtime_denied_paths(worktree_), Contains(nested / ".git" / "hooks"));

  const fs::path record = env_.root() / "points.json";
  ASSERT_TRUE(prepare_mount_points(record, points, {}, "task-1"));
  fs::create_directories(root / "missing");
  fs::rename(root / "real", root / "moved");
  fs::create_symlink(root / "moved", root / "real");
  write_file(root / "moved" / "config", "");
  clear_mount_points(record, "task-1");
  EXPECT_FALSE(fs::exists(root / "missing"));
  EXPECT_TRUE(fs::exists(root / "moved" / "config")) << "removed through a link";
}

TEST(AgentTranscriptFolderTest, NamedAsTheAgentNamesItsProjectFolders) {
  const std::string long_path = "/work/wt-sandbox/build/exp/ws/we ird.dir_x/" + std::string(230, 'a');
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"/home/u/.corvanite/workspaces/t-1/my_app.v2", "-home-u--corvanite-workspaces-t-1-my-app-v2"},
      {"/h/caf\xC3\xA9/\xF0\x9F\x98\x80", "-h-caf----"},  // one unit for é, two for the emoji
      {"/h/bad\xFF", "-h-bad-"},
      // As the real agent named it.
      {long_path, (std::string("-work-wt-sandbox-build-exp-ws-we-ird-dir-x-") + std::string(157, 'a') + "-hre4hj")},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_project_folder_name(c.path), c.name) << c.path;
}

TEST(NpxPackageCacheTest, FollowsNpmsEnvironmentThenTheUsersSettingsThenTheDefault) {
  testing::TestEnvironment env;
  const fs::path home = env.home();
  env.set("npm_config_cache", std::nullopt);
  env.set("NPM_CONFIG_CACHE", std::nullopt);
  env.set("npm_config_userconfig", std::nullopt);
  EXPECT_EQ(npx_package_cache({}, home), home / ".npm");
  EXPECT_EQ(npx_package_cache({}, std::nullopt), std::nullopt);

  write_file(home / ".npmrc", "; settings\nregistry=https://r.example/\ncache = \"~/caches/npm\"\n");
  EXPECT_EQ(npx_package_cache({}, home), home / "caches/npm");
  write_file(env.root() / "other.npmrc", "cache=/var/npm-other\n");
  EXPECT_EQ(npx_package_cache({{"npm_config_userconfig", (env.root() / "other.npmrc").string()}}, home),
            "/var/npm-other");
  EXPECT_EQ(npx_package_cache({{"NPM_CONFIG_CACHE", "/from/login"}}, home), "/from/login");
  env.set("npm_config_cache", "/from/program");
  EXPECT_EQ(npx_package_cache({}, home), "/from/program");
  EXPECT_EQ(npx_package_cache({{"npm_config_cache", "/from/login"}}, home), "/from/login");
}

// The runtime's folder: one of a random name for each launch, for this user alone,
// so that names planted beforehand change nothing; what a session left behind goes
// at the task's next start, and never what somebody put in its place.
class RuntimeFolderTest : public ::testing::Test {
 protected:
  RuntimeFolderTest() {
    write_file(env_.bin_dir() / "npx", "#!/bin/sh\nexit 0\n");
    fs::permissions(env_.bin_dir() / "npx", fs::perms::owner_all);
    reset_discovery_caches();
  }
  ~RuntimeFolderTest() override {
    remove_sandbox_settings(task_id_);
    std::error_code ignored;
    fs::remove(predictable_, ignored);
    reset_discovery_caches();
  }
  fs::path start() {
    const auto runtime = resolve_agent_runtime(
        {.sandbox_enabled = true, .task_id = task_id_, .task_folder = "/w/t", .launch_dir = "/w/t/app", .mcp_port = 80});
    EXPECT_TRUE(runtime) << runtime.error().message();
    const auto* sandbox = runtime ? std::get_if<SandboxRuntime>(&*runtime) : nullptr;
    EXPECT_NE(sandbox, nullptr);
    return sandbox != nullptr ? sandbox->runtime_folder : fs::path();
  }

  testing::TestEnvironment env_;
  const std::string task_id_ = new_uuid();
  // Where the folder of the task's runtime once was, for anyone to take first.
  const fs::path predictable_ = fs::path("/tmp") / ("corvanite-srt-" + task_id_);
};

TEST_F(RuntimeFolderTest, EachLaunchGetsAFreshPrivateFolderOfARandomName) {
  const mode_t umask_before = ::umask(0777);  // the umask takes nothing from it
  const auto first = make_private_runtime_folder();
  const auto second = make_private_runtime_folder();
  ::umask(umask_before);
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_NE(*first, *second);
  for (const fs::path& folder : {*first, *second}) {
    EXPECT_EQ(folder.parent_path(), "/tmp");
    EXPECT_THAT(folder.filename().string(), ::testing::StartsWith("corvanite-srt-"));
    struct stat status {};
    ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_TRUE(fs::is_empty(folder));
    fs::remove(folder);
  }
}

TEST_F(RuntimeFolderTest, PlantedNamesChangeNothingAndLeftoversGoAtTheNextStart) {
  fs::create_symlink("/etc", predictable_);
  const fs::path first = start();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, predictable_);
  EXPECT_EQ(sandbox_runtime_folder(task_id_), first);
  EXPECT_TRUE(fs::is_symlink(predictable_));

  // The session ended while the program was closed: its sockets are still there.
  write_file(first / "claude-http-1.sock", "");
  const fs::path second = start();
  EXPECT_FALSE(fs::exists(first));
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::is_directory(second));

  // The noted folder went (a reboot) and somebody took its name: a link, or, when
  // the test can hand one over, a folder of another user's. Both stay, and so does
  // what they lead to.
  const fs::path victim = env_.root() / "victim";
  write_file(victim / "kept", "x");
  fs::remove_all(second);
  fs::create_symlink(victim, second);
  remove_sandbox_settings(task_id_);
  EXPECT_TRUE(fs::is_symlink(second));
  EXPECT_EQ(read_file(victim / "kept"), "x");
  fs::remove(second);
  EXPECT_EQ(sandbox_runtime_folder(task_id_), std::nullopt);

  if (geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
  const fs::path third = start();
  write_file(third / "theirs", "x");
  ASSERT_EQ(::chown(third.c_str(), 65534, 65534), 0);
  remove_sandbox_settings(task_id_);
  EXPECT_TRUE(fs::exists(third / "theirs"));
  fs::remove_all(third);
}

}  // namespace
}  // namespace corvanite
