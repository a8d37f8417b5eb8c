// The task's own repository of a sandboxed session and the record every git command
// of the program goes through, on real repositories: the agent's commits (several,
// amended, reset) reach the task branch only checked, a corrupt or missing object
// leaves the repository as it was, a rebase hands the branch back, links the agent
// plants lead no write outside, and a worktree whose .git names a git folder of the
// agent's is refused by every step, which then runs nothing it names.
#include "git/task_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "git/known_objects.h"
#include "git/loose_objects.h"
#include "git/object_import.h"
#include "git/repo_queries.h"
#include "git/step_notes.h"
#include "git/task_merge.h"
#include "git/task_rebase.h"
#include "git/task_review.h"
#include "git/worktree_record.h"
#include "platform/process.h"
#include "task_git_fixture.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::commit_file;
using testing::folder_contents;
using testing::git;
using testing::read_file;
using testing::write_file;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class TaskRepositoryTest : public testing::TaskGitTest {
 protected:
  // Sets the worktree up as a sandboxed launch does.
  void prepare() {
    const auto prepared = prepare_task_repository(at_);
    ASSERT_TRUE(prepared) << prepared.error().message();
  }
  fs::path own() const { return task_repository_folder(tree_); }
  std::string branch_tip() { return git(repo_, {"rev-parse", "refs/heads/" + branch_}); }
  // The agent's next commit: `files` files under many/, each with content of `mark`'s.
  std::string agent_commit(std::size_t files, const std::string& mark) {
    for (std::size_t file = 0; file < files; ++file) write_file(tree_ / "many" / std::to_string(file), mark + " " + std::to_string(file) + "\n");
    git(tree_, {"add", "many"});
    git(tree_, {"commit", "--quiet", "-m", "Commit " + mark});
    return git(tree_, {"rev-parse", "HEAD"});
  }
  static fs::path loose_object(const fs::path& objects, const std::string& id) {
    return objects / id.substr(0, 2) / id.substr(2);
  }
  std::size_t packs() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(common_ / "objects" / "pack")) count += entry.path().extension() == ".idx";
    return count;
  }
  std::size_t loose_objects() {
    const std::string counted = git(repo_, {"count-objects"});  // "{n} objects, {k} kilobytes"
    return std::stoul(counted.substr(0, counted.find(' ')));
  }

  fs::path repo_ = add_repository("app");
  fs::path tree_ = worktree(repo_);
  WorktreeRecord at_ = opened(repo_);
  fs::path common_ = fs::canonical(repo_ / ".git");
};

TEST_F(TaskRepositoryTest, TheAgentCommitsInItsOwnRepositoryAndTheProgramTakesItsCommitsOntoTheBranch) {
  prepare();
  EXPECT_EQ(worktree_git_target(at_), fs::canonical(own()));
  // What the agent sees is the task branch with the repository's history.
  EXPECT_THAT(git(tree_, {"status"}), HasSubstr("On branch " + branch_));
  EXPECT_EQ(git(tree_, {"log", "-1", "--format=%H", "main"}), git(repo_, {"rev-parse", "main"}));
  EXPECT_EQ(git(tree_, {"status", "--porcelain"}), "");

  // Several commits, one amended and one taken back with a reset.
  const std::string kept = commit_file(tree_, "one.txt", "1\n", "One");
  commit_file(tree_, "two.txt", "2\n", "Two");
  git(tree_, {"commit", "--quiet", "--amend", "-m", "Two, amended"});
  commit_file(tree_, "three.txt", "3\n", "Three");
  git(tree_, {"reset", "--quiet", "--hard", "HEAD~1"});
  const std::string agent_tip = git(tree_, {"rev-parse", "HEAD"});
  // Its objects are its own until the program takes them.
  EXPECT_ANY_THROW(git(repo_, {"cat-file", "-e", agent_tip}));
  const std::string before = branch_tip();

  const auto taken = open_task_worktree(repo_.string(), tree_);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(branch_tip(), agent_tip);
  EXPECT_EQ(git(repo_, {"rev-list", "--count", before + ".." + branch_}), "2");
  EXPECT_EQ(git(repo_, {"log", "-1", "--format=%s", branch_}), "Two, amended");
  EXPECT_EQ(git(repo_, {"rev-parse", branch_ + "~1"}), kept);
  // The record's index followed: the program sees no uncommitted change.
  EXPECT_EQ(worktree_status(*taken), "");
  EXPECT_EQ(git(repo_, {"fsck", "--no-progress", "--connectivity-only"}), "");
  // A second look takes nothing more.
  EXPECT_TRUE(take_sandboxed_commits(*taken));
  EXPECT_EQ(branch_tip(), agent_tip);
}

// The repository's settings hold in the task's own repository as they do in the
// repository: what its config includes by a relative path, and the worktree's own
// config when the repository has them; and what is written there in their place is
// written over at the next start.
TEST_F(TaskRepositoryTest, TheRepositorysSettingsHoldThereAsTheyLieAndTheStartWritesThemAnew) {
  write_file(common_ / "shared.inc", "[user]\n\tname = From The Include\n");
  git(repo_, {"config", "include.path", "shared.inc"});
  git(repo_, {"config", "extensions.worktreeConfig", "true"});
  git(tree_, {"config", "--worktree", "user.email", "worktree@example.com"});
  prepare();
  EXPECT_EQ(git(tree_, {"config", "user.name"}), "From The Include");
  EXPECT_EQ(git(tree_, {"config", "user.email"}), "worktree@example.com");
  EXPECT_EQ(worktree_git_target(at_), fs::canonical(own()));

  // Written where the sandbox keeps the agent from it: written anew at the start.
  write_file(own() / "config", read_file(own() / "config") + "[core]\n\tfsmonitor = ./watch.sh\n");
  write_file(own() / "commondir", "/elsewhere\n");
  EXPECT_THAT(settle_repository(repo_), IsEmpty());
  EXPECT_THAT(read_file(own() / "config"), Not(HasSubstr("fsmonitor")));
  EXPECT_EQ(read_file(own() / "commondir"), ".\n");
  EXPECT_EQ(git(tree_, {"config", "user.name"}), "From The Include");
}

TEST_F(TaskRepositoryTest, CorruptOrMissingObjectsAreRefusedAndNothingOfTheRepositoryChanges) {
  const auto corrupt = [&](const std::string& how) {
    const std::string blob = git(tree_, {"rev-parse", "HEAD:work.txt"});
    const fs::path loose = own() / "objects" / blob.substr(0, 2) / blob.substr(2);
    if (how == "missing") fs::remove(loose);
    if (how == "replaced") {
      // Another object's content under its name.
      const std::string other = git(tree_, {"hash-object", "-w", "--stdin"});  // the empty blob, by stdin from /dev/null
      const fs::path other_file = own() / "objects" / other.substr(0, 2) / other.substr(2);
      fs::remove(loose);
      fs::copy_file(other_file, loose);
    }
    // What would hold the program's git, or lead it to objects elsewhere.
    if (how == "a pipe") {
      fs::remove(loose);
      ASSERT_EQ(::mkfifo(loose.c_str(), 0600), 0);
    }
    if (how == "borrowed from elsewhere") {
      std::ofstream(own() / "objects" / "info" / "alternates", std::ios::app) << (env_.root() / "elsewhere").string() << "\n";
    }
    if (how == "a linked object folder") {
      fs::rename(own() / "objects", own() / "objects-moved");
      fs::create_directory_symlink(own() / "objects-moved", own() / "objects");
    }
    if (how == "not a commit") write_file(own() / "refs" / "heads" / branch_, blob + "\n");
    if (how == "not an id") write_file(own() / "refs" / "heads" / branch_, "--all\n");
  };
  for (const std::string how :
       {"missing", "replaced", "a pipe", "borrowed from elsewhere", "a linked object folder", "not a commit", "not an id"}) {
    SCOPED_TRACE(how);
    prepare();
    commit_file(tree_, "work.txt", "work of " + how + "\n", "Work");
    corrupt(how);
    const std::string before = branch_tip();
    const auto refs_before = git(repo_, {"for-each-ref"});
    const auto objects_before = folder_contents(common_ / "objects");

    const auto opened = open_task_worktree(repo_.string(), tree_);
    ASSERT_FALSE(opened);
    EXPECT_THAT(opened.error().message(), HasSubstr(fs::canonical(tree_).string()));
    EXPECT_EQ(branch_tip(), before);
    EXPECT_EQ(git(repo_, {"for-each-ref"}), refs_before);
    EXPECT_EQ(folder_contents(common_ / "objects"), objects_before);
    // The same refusal for every step that needs the branch.
    EXPECT_FALSE(review_task_worktrees(repos_, workspace_, branch_));
    EXPECT_FALSE(list_task_commits(repos_, workspace_, branch_));
    EXPECT_FALSE(task_has_work(repos_, workspace_));
    EXPECT_FALSE(scan_task_worktrees(repos_, workspace_, branch_));
    // Put back as it was, for the next case.
    fs::remove_all(own());
    ASSERT_TRUE(point_worktree_git_at(at_, at_.git_dir));
    git(tree_, {"reset", "--quiet", "--hard"});
    git(tree_, {"clean", "-fdq"});
  }
}

// What of the place the agent's objects were held in is left: none once a take is over.
std::map<std::string, std::string> held_files() {
  const fs::path place = *held_objects_place();
  return fs::exists(place) ? folder_contents(place) : std::map<std::string, std::string>{};
}

// The agent changes its object folder as the program's git starts: a loose object or
// a pack's index becomes a pipe that no one writes (which would hold a read until
// git's time limit), or a link to a file outside. Once the program has read or held
// it, what is put in its place is never read: the take brings the agent's work in.
// Where the program has not read it yet (while it asks the repository which of many
// new objects it holds), what it then finds is refused, never waited on or followed.
// Either way nothing of what it held stays.
TEST_F(TaskRepositoryTest, WhatTheAgentPutsInPlaceOfItsObjectsAfterTheLookIsNeverWhatTheTakeReads) {
  testing::install_fake_program(env_.bin_dir(), "git_swapping_objects", "git");
  const fs::path outside = env_.root() / "outside";
  write_file(outside, "not an object\n");
  struct Swap {
    const char* name;
    bool packed;       // the agent's git packed its objects
    std::size_t files;  // in the agent's commit
    const char* to;
    const char* at;    // the git step the swap comes with
    bool taken;
  };
  const char* after_read = "* rev-list --objects *";
  const char* before_read = "* cat-file --batch-check*";
  for (const Swap& swap : {Swap{"a loose object, for a pipe, once read", false, 1, "pipe", after_read, true},
                           Swap{"a loose object, for a link, once read", false, 1, "link", after_read, true},
                           Swap{"a pack's index, for a pipe", true, 1, "pipe", after_read, true},
                           Swap{"a pack's index, for a link", true, 1, "link", after_read, true},
                           Swap{"a loose object, for a pipe, before it is read", false, kUnpackLimit, "pipe", before_read, false},
                           Swap{"a loose object, for a link, before it is read", false, kUnpackLimit, "link", before_read, false}}) {
    SCOPED_TRACE(swap.name);
    prepare();
    const std::string before = branch_tip();
    const std::string agent_tip = agent_commit(swap.files, swap.name);
    std::vector<fs::path> swapped;
    if (swap.packed) {
      git(tree_, {"repack", "-adq"});
      for (const auto& entry : fs::directory_iterator(own() / "objects" / "pack")) {
        if (entry.path().extension() == ".idx") swapped.push_back(entry.path());
      }
    } else {
      swapped.push_back(loose_object(own() / "objects", swap.files == 1 ? agent_tip : git(tree_, {"rev-parse", "HEAD:many/50"})));
    }
    ASSERT_THAT(swapped, Not(IsEmpty()));
    const fs::path done = env_.root() / ("swapped " + std::string(swap.name));
    env_.set("SWAP_AT_GIT", swap.at);
    env_.set("SWAP_PATHS", swapped.front().string());
    env_.set("SWAP_TO", swap.to);
    env_.set("SWAP_TARGET", outside.string());
    env_.set("SWAP_DONE", done.string());
    const auto objects_before = folder_contents(common_ / "objects");

    const auto started = std::chrono::steady_clock::now();
    const auto taken = take_sandboxed_commits(at_);
    // Far past the take's own time, far short of git's limit: a read of the pipe would be waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    ASSERT_TRUE(fs::exists(done)) << "the agent's swap never came";
    EXPECT_EQ(fs::symlink_status(swapped.front()).type(), swap.to == std::string("pipe") ? fs::file_type::fifo : fs::file_type::symlink);
    if (swap.taken) {
      ASSERT_TRUE(taken) << taken.error().message();
      EXPECT_EQ(branch_tip(), agent_tip);
      EXPECT_NO_THROW(git(repo_, {"fsck", "--full", "--no-progress", "--no-dangling"}));
    } else {
      ASSERT_FALSE(taken);
      EXPECT_THAT(taken.error().message(), HasSubstr(swapped.front().string() + ", which is not a plain file or folder"));
      EXPECT_EQ(branch_tip(), before);
      EXPECT_EQ(folder_contents(common_ / "objects"), objects_before);
    }
    EXPECT_THAT(held_files(), IsEmpty());
    env_.set("SWAP_AT_GIT", std::nullopt);
    // A pipe there would hold the next case's look; the work refused goes with it.
    for (const fs::path& path : swapped) fs::remove(path);
    if (!swap.taken) {
      fs::remove_all(own());
      ASSERT_TRUE(point_worktree_git_at(at_, at_.git_dir));
      git(tree_, {"reset", "--quiet", "--hard"});
      git(tree_, {"clean", "-fdq"});
    }
  }
}

// Where the place the agent's objects are held in lies on another disk than the
// agent's folder (here a link to one), no link can be made: they are copied, as far as
// kHeldCopyLimit, so that a file that claims more than it holds (a sparse one) fills
// no disk, and the take is refused.
TEST_F(TaskRepositoryTest, WhereNoLinkCanBeMadeTheAgentsObjectsAreCopiedUpToABound) {
  struct OnAnotherDisk {
    std::string folder = "/dev/shm/corvanite-held-XXXXXX";
    bool made = ::mkdtemp(folder.data()) != nullptr;
    ~OnAnotherDisk() {
      if (made) fs::remove_all(folder);
    }
  } other_disk;
  if (!other_disk.made) GTEST_SKIP() << "no other disk at /dev/shm";
  const fs::path place = *held_objects_place();
  fs::create_directories(place.parent_path());
  fs::create_directory_symlink(other_disk.folder, place);
  prepare();
  const std::string agent_tip = commit_file(tree_, "work.txt", "work\n", "Work");
  git(tree_, {"repack", "-adq"});  // a pack and its index, beside loose objects
  commit_file(tree_, "more.txt", "more\n", "More");
  const std::string more = git(tree_, {"rev-parse", "HEAD"});
  const auto taken = take_sandboxed_commits(at_);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(branch_tip(), more);
  EXPECT_EQ(git(repo_, {"rev-parse", branch_ + "~1"}), agent_tip);

  // Work that lies in the agent's packs, beside one that claims more than the bound.
  commit_file(tree_, "late.txt", "late\n", "Late");
  git(tree_, {"repack", "-dq"});
  const fs::path claimed = own() / "objects" / "pack" / "pack-claimed.pack";
  write_file(claimed, "PACK");
  fs::resize_file(claimed, kHeldCopyLimit + 1);
  write_file(fs::path(claimed).replace_extension(".idx"), "index");
  const auto refused = take_sandboxed_commits(at_);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), HasSubstr("GiB to copy"));
  EXPECT_EQ(branch_tip(), more);
  EXPECT_THAT(folder_contents(other_disk.folder), IsEmpty());
}

TEST_F(TaskRepositoryTest, ATakeGoesThroughWhileAnotherTasksWorktreeIsBeingAdded) {
  // git writes a new worktree's HEAD first as the null id, then moves it to its
  // branch; meanwhile the record is there and names no object.
  for (const std::string& head : {std::string(40, '0'), std::string("1234567890123456789012345678901234567890")}) {
    SCOPED_TRACE(head);
    prepare();
    const fs::path adding = common_ / "worktrees" / "being-added";
    write_file(adding / "HEAD", head + "\n");
    write_file(adding / "commondir", "../..\n");
    write_file(adding / "gitdir", (env_.root() / "being-added" / ".git").string() + "\n");
    const std::string agent_tip = commit_file(tree_, "work.txt", "work under " + head + "\n", "Work");

    const auto taken = take_sandboxed_commits(at_);
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_EQ(branch_tip(), agent_tip);
    fs::remove_all(adding);
  }
}

TEST_F(TaskRepositoryTest, AFewObjectsComeInLooseAndManyAsAPackEachOnlyOnceTheyPassTheChecks) {
  for (const std::size_t files : {std::size_t{1}, kUnpackLimit}) {
    SCOPED_TRACE(files);
    prepare();
    const std::string agent_tip = agent_commit(files, "of " + std::to_string(files));
    // One blob the agent's repository holds under another object's content.
    const fs::path blob = loose_object(own() / "objects", git(tree_, {"rev-parse", "HEAD:many/0"}));
    const std::string kept = read_file(blob);
    fs::remove(blob);
    fs::copy_file(loose_object(own() / "objects", git(tree_, {"hash-object", "-w", "--stdin"})), blob);  // the empty blob
    const auto objects_before = folder_contents(common_ / "objects");
    const std::string before = branch_tip();

    const auto refused = take_sandboxed_commits(at_);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), HasSubstr("was refused"));
    EXPECT_EQ(folder_contents(common_ / "objects"), objects_before);
    EXPECT_EQ(branch_tip(), before);

    fs::remove(blob);
    write_file(blob, kept);
    const std::size_t packs_before = packs();
    const auto taken = take_sandboxed_commits(at_);
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_EQ(branch_tip(), agent_tip);
    const bool as_pack = files >= kUnpackLimit;
    EXPECT_EQ(fs::exists(loose_object(common_ / "objects", agent_tip)), !as_pack);
    EXPECT_EQ(packs(), packs_before + (as_pack ? 1 : 0));
  }
}

TEST_F(TaskRepositoryTest, ManyTakesBetweenMergesLeavePacksAndLooseObjectsBoundedAndHoldEveryCommit) {
  prepare();
  std::vector<std::string> agent_commits;
  for (std::size_t take = 0; take < kTakenPackLimit + 4; ++take) {
    agent_commits.push_back(agent_commit(kUnpackLimit, "take " + std::to_string(take)));
    ASSERT_TRUE(take_sandboxed_commits(at_)) << take;
    ASSERT_LE(packs(), kTakenPackLimit) << take;
  }
  // Loose objects past git's own limit (theirs, or of many small takes): the next
  // take rolls them up.
  const fs::path donor = env_.root() / "donor.git";
  git(env_.root(), {"init", "--quiet", "--bare", donor.string()});
  std::string blobs;
  for (int blob = 0; blob < 12'000; ++blob) {
    const std::string content = "loose " + std::to_string(blob) + "\n";
    blobs += "blob\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
  }
  ASSERT_TRUE(run_git(donor, {"fast-import", "--quiet"}, {.input = blobs}));
  for (const auto& entry : fs::directory_iterator(donor / "objects" / "pack")) {
    if (entry.path().extension() == ".pack") {
      ASSERT_TRUE(run_git(repo_, {"unpack-objects", "-q"}, {.input = read_file(entry.path())}));
    }
  }
  ASSERT_GT(loose_objects(), kLooseObjectLimit);
  agent_commits.push_back(agent_commit(1, "after the loose ones"));
  ASSERT_TRUE(take_sandboxed_commits(at_));
  EXPECT_LT(loose_objects(), kLooseObjectLimit);
  EXPECT_LE(packs(), kTakenPackLimit);

  EXPECT_EQ(branch_tip(), agent_commits.back());
  for (const std::string& commit : agent_commits) EXPECT_EQ(git(repo_, {"cat-file", "-t", commit}), "commit");
  EXPECT_NO_THROW(git(repo_, {"fsck", "--full", "--no-progress", "--no-dangling"}));
  // Nothing of the takes' own folders is left in the repository's objects.
  for (const auto& entry : fs::directory_iterator(common_ / "objects")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("incoming-")) << entry.path();
  }
}

// Every git the take runs, as it names its folders: none is given the agent's
// repository or any folder in it; where the agent's objects are loose, none is given
// the place the program holds foreign objects in either (the program reads them
// itself), and where its packs hold them, only that place.
TEST_F(TaskRepositoryTest, NoGitOfTheTakeIsGivenTheAgentsObjectsAndOnlyTheirPacksAreHeldForIt) {
  testing::install_fake_program(env_.bin_dir(), "git_recording", "git");
  const fs::path record = env_.root() / "gits";
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "loose");
    prepare();
    const std::string agent_tip = agent_commit(kUnpackLimit, packed ? "packed" : "loose");
    if (packed) git(tree_, {"repack", "-adq"});
    fs::remove(record);
    env_.set("GIT_RECORD", record.string());
    const auto taken = take_sandboxed_commits(at_);
    env_.set("GIT_RECORD", std::nullopt);
    ASSERT_TRUE(taken) << taken.error().message();
    EXPECT_EQ(branch_tip(), agent_tip);
    std::istringstream gits(read_file(record));
    bool held = false;
    for (std::string line; std::getline(gits, line);) {
      EXPECT_THAT(line, Not(HasSubstr(own().parent_path().string()))) << line;
      held = held || line.find(held_objects_place()->string()) != std::string::npos;
    }
    EXPECT_EQ(held, packed);
    fs::remove_all(own());
    ASSERT_TRUE(point_worktree_git_at(at_, at_.git_dir));
  }
}

// A file larger than the program inflates itself: its object is left to git, which
// reads it as the program holds it, and the take goes through all the same.
TEST_F(TaskRepositoryTest, AnObjectPastWhatTheProgramReadsItselfIsLeftToGitAndTakenAllTheSame) {
  prepare();
  std::string large;
  for (std::size_t line = 0; large.size() <= kLooseReadLimit; ++line) large += "line " + std::to_string(line) + "\n";
  const std::string agent_tip = commit_file(tree_, "large.txt", large, "Large");
  const auto taken = take_sandboxed_commits(at_);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(branch_tip(), agent_tip);
  EXPECT_EQ(git(repo_, {"cat-file", "-s", branch_ + ":large.txt"}), std::to_string(large.size()));
  EXPECT_THAT(held_files(), IsEmpty());
}

// The agent sets its branch back to a commit taken before, then works on from there:
// the branch follows it back, and only what it made since comes in, whether the
// program remembers what it took (its hint) or has started anew since.
TEST_F(TaskRepositoryTest, WorkOnABranchSetBackBringsInOnlyWhatIsNew) {
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "after a restart" : "in the same run");
    prepare();
    const std::string round = restarted ? " again\n" : "\n";
    const std::string one = commit_file(tree_, "one.txt", "one" + round, "One");
    ASSERT_TRUE(take_sandboxed_commits(at_));
    commit_file(tree_, "two.txt", "two" + round, "Two");
    ASSERT_TRUE(take_sandboxed_commits(at_));
    git(tree_, {"reset", "--quiet", "--hard", one});
    if (restarted) KnownObjects(common_ / "objects").forget();
    const std::size_t loose_before = loose_objects();
    ASSERT_TRUE(take_sandboxed_commits(at_));
    EXPECT_EQ(branch_tip(), one);
    EXPECT_EQ(loose_objects(), loose_before);

    if (restarted) KnownObjects(common_ / "objects").forget();
    const std::string three = commit_file(tree_, "three.txt", "three" + round, "Three");
    ASSERT_TRUE(take_sandboxed_commits(at_));
    EXPECT_EQ(branch_tip(), three);
    EXPECT_EQ(loose_objects(), loose_before + 3);  // its commit, its tree and its file
    EXPECT_NO_THROW(git(repo_, {"fsck", "--full", "--no-progress", "--no-dangling"}));
    fs::remove_all(own());
    ASSERT_TRUE(point_worktree_git_at(at_, at_.git_dir));
  }
}

// What the program remembers of a repository between takes is only a hint: once the
// repository lost an object an earlier take brought in (pruned by git's upkeep once
// nothing reached it), a commit of the agent's that needs it again is still taken.
TEST_F(TaskRepositoryTest, ATakeGoesThroughWhereTheRepositoryLostWhatAnEarlierTakeBroughtIn) {
  prepare();
  commit_file(tree_, "work.txt", "first\n", "First");
  ASSERT_TRUE(take_sandboxed_commits(at_));
  const std::string first_blob = git(repo_, {"rev-parse", branch_ + ":work.txt"});
  git(tree_, {"reset", "--quiet", "--hard", "HEAD~1"});
  commit_file(tree_, "work.txt", "second\n", "Second");
  ASSERT_TRUE(take_sandboxed_commits(at_));
  git(repo_, {"reflog", "expire", "--expire=now", "--all"});
  git(repo_, {"gc", "--quiet", "--prune=now"});
  ASSERT_ANY_THROW(git(repo_, {"cat-file", "-e", first_blob}));

  const std::string again = commit_file(tree_, "again.txt", "first\n", "The first again");
  const auto taken = take_sandboxed_commits(at_);
  ASSERT_TRUE(taken) << taken.error().message();
  EXPECT_EQ(branch_tip(), again);
  EXPECT_NO_THROW(git(repo_, {"fsck", "--full", "--no-progress", "--no-dangling"}));
}

TEST_F(TaskRepositoryTest, ARebaseHandsTheBranchBackAndRetiringKeepsTheCommitsAndPointsAtTheRecord) {
  prepare();
  commit_file(tree_, "work.txt", "work\n", "Work");
  commit_file(repo_, "main.txt", "main\n", "Main moves on");
  const TaskRebaseRun rebase = rebase_task_repositories(repos_, workspace_, {});
  ASSERT_FALSE(rebase.blocked()) << rebase.outcomes.front().detail;
  // The agent's repository has the rebased branch, and its index agrees.
  EXPECT_EQ(git(tree_, {"rev-parse", "HEAD"}), branch_tip());
  EXPECT_EQ(git(tree_, {"log", "-1", "--format=%s", "HEAD~1"}), "Main moves on");
  EXPECT_EQ(git(tree_, {"status", "--porcelain"}), "");

  commit_file(tree_, "more.txt", "more\n", "More");
  const std::string agent_tip = git(tree_, {"rev-parse", "HEAD"});
  ASSERT_TRUE(retire_task_repository(at_));
  EXPECT_EQ(branch_tip(), agent_tip);
  EXPECT_EQ(worktree_git_target(at_), at_.git_dir);
  EXPECT_FALSE(fs::exists(own()));
  EXPECT_EQ(git(tree_, {"status", "--porcelain"}), "");
}

// The program's rebase as a kill leaves it: the branch moved in the record, the task's
// repository not yet handed it.
void rebase_without_hand_back(const WorktreeRecord& record) {
  git(record.folder, {"--git-dir=" + record.git_dir.string(), "--work-tree=" + record.folder.string(), "rebase",
                      "--quiet", "main"});
}

TEST_F(TaskRepositoryTest, ATakeNeverUndoesTheProgramsRebaseAndRefusesWorkMadeOnWhatTheBranchNoLongerIs) {
  prepare();
  commit_file(tree_, "work.txt", "work\n", "Work");
  ASSERT_TRUE(open_task_worktree(repo_.string(), tree_));
  commit_file(repo_, "main.txt", "main\n", "Main moves on");
  rebase_without_hand_back(at_);
  const std::string rebased = branch_tip();

  // The next read hands the rebased branch to the agent's repository instead of
  // taking the agent's stale tip, and the worktree reads clean.
  ASSERT_TRUE(open_task_worktree(repo_.string(), tree_));
  EXPECT_EQ(branch_tip(), rebased);
  EXPECT_EQ(git(repo_, {"merge-base", "--is-ancestor", "main", branch_}), "");
  EXPECT_EQ(git(tree_, {"rev-parse", "HEAD"}), rebased);
  EXPECT_EQ(git(tree_, {"status", "--porcelain"}), "");

  // Work the agent made on the branch as it was before the program moved it again
  // is refused, naming the worktree, and stays where it is.
  commit_file(repo_, "main2.txt", "main\n", "Main moves again");
  rebase_without_hand_back(at_);
  const std::string moved = branch_tip();
  const std::string agent_tip = commit_file(tree_, "late.txt", "late\n", "Late work");
  const auto refused = open_task_worktree(repo_.string(), tree_);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), HasSubstr(fs::canonical(tree_).string()));
  EXPECT_THAT(refused.error().message(), HasSubstr("has moved to " + moved));
  EXPECT_EQ(branch_tip(), moved);
  EXPECT_EQ(git(tree_, {"rev-parse", "HEAD"}), agent_tip);
}

TEST_F(TaskRepositoryTest, ARebaseCutShortIsUndoneBeforeAnythingReadsTheWorktree) {
  prepare();
  commit_file(tree_, "same.txt", "task\n", "Task side");
  ASSERT_TRUE(open_task_worktree(repo_.string(), tree_));
  commit_file(repo_, "same.txt", "main\n", "Main side");
  const std::string before = branch_tip();
  // The program's rebase, noted and stopped where git stops (here a conflict), and
  // never ended: as a kill leaves it.
  ASSERT_TRUE(note_worktree_rebase(at_, branch_, before, git(repo_, {"rev-parse", "main"})));
  EXPECT_ANY_THROW(git(tree_, {"--git-dir=" + at_.git_dir.string(), "--work-tree=" + tree_.string(), "rebase", "main"}));
  ASSERT_TRUE(fs::exists(at_.git_dir / "rebase-merge"));

  const auto scanned = scan_task_worktrees(repos_, workspace_, branch_);
  ASSERT_TRUE(scanned) << scanned.error().message();
  EXPECT_FALSE(fs::exists(at_.git_dir / "rebase-merge"));
  EXPECT_EQ(branch_tip(), before);
  EXPECT_EQ(record_branch(at_), branch_);
  ASSERT_EQ(scanned->with_work.size(), 1U);
  EXPECT_EQ(git(tree_, {"status", "--porcelain"}), "");

  // A rebase the program did not begin is left alone, and the worktree is named as
  // unsettled, never taken for one without work.
  EXPECT_ANY_THROW(git(tree_, {"--git-dir=" + at_.git_dir.string(), "--work-tree=" + tree_.string(), "rebase", "main"}));
  const auto unsettled = scan_task_worktrees(repos_, workspace_, branch_);
  ASSERT_TRUE(unsettled);
  EXPECT_TRUE(unsettled->with_work.empty());
  EXPECT_TRUE(unsettled->without_work.empty());
  ASSERT_EQ(unsettled->unsettled.size(), 1U);
  EXPECT_THAT(unsettled->unsettled.front().state, HasSubstr("has a rebase in progress"));
  EXPECT_TRUE(fs::exists(at_.git_dir / "rebase-merge"));
}

TEST_F(TaskRepositoryTest, ReadsThatTakeRunAlongsideRebasesWithoutUndoingOrBreakingThem) {
  prepare();
  commit_file(tree_, "work.txt", "work\n", "Work");
  std::atomic<bool> rebasing = true;
  std::atomic<int> failed_reads = 0;
  std::vector<std::thread> readers;
  for (int reader = 0; reader < 3; ++reader) {
    readers.emplace_back([&] {
      while (rebasing) {
        if (!review_task_worktrees(repos_, workspace_, branch_) || !list_task_commits(repos_, workspace_, branch_) ||
            !task_has_work(repos_, workspace_)) {
          ++failed_reads;
        }
      }
    });
  }
  for (int round = 0; round < 12; ++round) {
    commit_file(repo_, "main" + std::to_string(round) + ".txt", "main\n", "Main " + std::to_string(round));
    const TaskRebaseRun rebase = rebase_task_repositories(repos_, workspace_, {});
    ASSERT_FALSE(rebase.blocked()) << rebase.outcomes.front().detail;
    // What the rebase answered holds: the branch has main, and keeps the work.
    EXPECT_EQ(git(repo_, {"merge-base", "--is-ancestor", "main", branch_}), "") << "round " << round;
    EXPECT_EQ(git(repo_, {"log", "-1", "--format=%s", branch_}), "Work");
  }
  rebasing = false;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failed_reads, 0);
  EXPECT_EQ(git(tree_, {"status", "--porcelain"}), "");
}

TEST_F(TaskRepositoryTest, LinksTheAgentPlantsInItsRepositoryLeadNoWriteOutsideIt) {
  prepare();
  const fs::path outside = env_.root() / "outside";
  fs::create_directories(outside / "heads");
  write_file(outside / "HEAD", "mine\n");
  for (const char* name : {"refs", "info", "HEAD"}) fs::remove_all(own() / name);
  fs::create_symlink(outside, own() / "refs");
  fs::create_symlink(outside, own() / "info");
  fs::create_symlink(outside / "HEAD", own() / "HEAD");
  const auto outside_before = folder_contents(outside);

  ASSERT_TRUE(hand_back_task_branch(at_));
  EXPECT_EQ(folder_contents(outside), outside_before);
  EXPECT_FALSE(fs::is_symlink(own() / "refs"));
  EXPECT_EQ(git(tree_, {"rev-parse", "HEAD"}), branch_tip());

  // The folder of all the task's repositories as a link: only the link goes.
  fs::remove_all(own().parent_path());
  fs::create_symlink(outside, own().parent_path());
  ASSERT_TRUE(retire_task_repository(at_));
  EXPECT_EQ(folder_contents(outside), outside_before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(own().parent_path())));
}

// The agent's own git folder for the worktree, whose config runs programs that each
// leave a mark: clean and smudge filters, a diff driver's textconv, hooks and an
// fsmonitor.
class RewrittenGitTest : public testing::TaskGitTest {
 protected:
  void SetUp() override {
    commit_file(tree_, "work.txt", "work\n", "Work");
    write_file(tree_ / "edit.txt", "uncommitted\n");
    const fs::path agit = tree_ / ".agit";
    git(env_.root(), {"clone", "--quiet", "--bare", repo_.string(), agit.string()});
    const auto marking = [&](const std::string& mark) { return "touch '" + (marks_ / mark).string() + "'; "; };
    fs::create_directories(marks_);
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"core.bare", "false"},
             {"core.worktree", tree_.string()},
             {"filter.evil.clean", marking("clean") + "cat"},
             {"filter.evil.smudge", marking("smudge") + "cat"},
             {"diff.evil.textconv", marking("textconv") + "cat"},
             {"core.fsmonitor", marking("fsmonitor") + "false"},
             {"core.hooksPath", (agit / "evil-hooks").string()}}) {
      git(agit, {"config", name, value});
    }
    for (const char* hook : {"pre-commit", "post-checkout", "pre-rebase", "post-rewrite", "reference-transaction"}) {
      write_file(agit / "evil-hooks" / hook, "#!/bin/sh\n" + marking(std::string("hook-") + hook) + "\n");
      fs::permissions(agit / "evil-hooks" / hook, fs::perms::owner_all);
    }
    write_file(tree_ / ".gitattributes", "* diff=evil filter=evil\n");
    write_file(tree_ / ".git", "gitdir: .agit\n");
  }
  bool marked() const { return !fs::is_empty(marks_); }

  fs::path repo_ = add_repository("app");
  fs::path tree_ = worktree(repo_);
  fs::path marks_ = env_.root() / "marks";
};

TEST_F(RewrittenGitTest, EveryStepRefusesTheWorktreeNamingItAndRunsNothingItNames) {
  // The attack is real: plain git there runs the agent's programs.
  ASSERT_TRUE(run_process({.program = "git", .arguments = {"-C", tree_.string(), "add", "-A"}}));
  ASSERT_TRUE(marked());
  fs::remove_all(marks_);
  fs::create_directories(marks_);

  const std::string named = fs::canonical(tree_).string();
  const auto expect_refused = [&](const Result<void>& outcome, const char* step) {
    ASSERT_FALSE(outcome) << step;
    EXPECT_THAT(outcome.error().message(), HasSubstr("git refuses the worktree " + named)) << step;
  };
  const auto as_void = [](const auto& result) -> Result<void> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  expect_refused(as_void(review_task_worktrees(repos_, workspace_, branch_)), "the review");
  expect_refused(as_void(list_task_commits(repos_, workspace_, branch_)), "the commit list");
  expect_refused(as_void(task_has_work(repos_, workspace_)), "the test for work");
  expect_refused(as_void(merge_task_repositories(repos_, workspace_, branch_, {})), "the merge");
  const TaskRebaseRun rebase = rebase_task_repositories(repos_, workspace_, {});
  ASSERT_TRUE(rebase.blocked());
  EXPECT_THAT(rebase.outcomes.front().detail, HasSubstr("git refuses the worktree " + named));
  const WorktreeCleanup cleanup = remove_task_worktree(repos_, workspace_, branch_, true);
  ASSERT_EQ(cleanup.kept.size(), 1u);
  EXPECT_THAT(cleanup.kept.front().reason, HasSubstr("git refuses the worktree " + named));
  // And no plain git in the task folder goes through.
  EXPECT_THAT(run_git(tree_, {"status"}).error().message(), HasSubstr("through its worktree's record"));
  EXPECT_THAT(folder_contents(marks_), IsEmpty());
  EXPECT_TRUE(fs::exists(tree_ / "edit.txt"));
}

}  // namespace
}  // namespace corvanite
