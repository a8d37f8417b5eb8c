// The project and repository commands through the dispatcher, over a real data
// directory and real git repositories: the Project JSON, key and path rules with their
// exact error texts, binding and unbinding repositories, archiving, and the cached
// registry connection.
#include <filesystem>
#include <string>

#include "commands_fixture.h"
#include "store/store_phases.h"
#include "support/temp_folder.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using ProjectCommands = CommandsTest;

TEST_F(ProjectCommands, CreateAnswersTheProjectInItsKeyOrderAndGetAndListAgree) {
  const std::string api = repository("api");
  const std::string web = repository("web");
  const auto reply = driver_.call("create_project", {{"name", "Corvanite"}, {"key", " ab "}, {"repoPaths", {api, web}}});
  ASSERT_TRUE(reply.ok) << reply.text;
  const std::string id = reply.value.at("id");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(reply.text, R"({"id":")" + id + R"(","name":"Corvanite","key":"AB","repoPaths":[")" + api + R"(",")" + web +
                            R"("],"archived":false,"isCloud":false})");

  EXPECT_TRUE(fs::exists(env_.data_dir() / "projects" / id / "corvanite.db")) << "the event store exists at once";
  EXPECT_EQ(driver_.call("get_project", {{"projectId", id}}).text, reply.text);
  EXPECT_EQ(driver_.call("list_projects").text, "[" + reply.text + "]");
  EXPECT_EQ(driver_.error("get_project", {{"projectId", "no-such-project"}}), "project not found: no-such-project");
}

TEST_F(ProjectCommands, KeysAreTrimmedAndUpperCasedOrRefusedAsSent) {
  EXPECT_EQ(create_project("empty", "xy").at("repoPaths"), json::array());
  EXPECT_EQ(create_project("", "abcdefghij").at("key"), "ABCDEFGHIJ") << "the name is stored as sent";
  for (const std::string key : {"A", "A1", "abcdefghijk", " \xC3\x84x ", "", "a b"}) {
    EXPECT_EQ(driver_.error("create_project", {{"name", "n"}, {"key", key}, {"repoPaths", json::array()}}),
              "invalid project key: " + key);
  }
  EXPECT_EQ(driver_.error("create_project", {{"name", "again"}, {"key", "XY"}, {"repoPaths", json::array()}}),
            "database error: UNIQUE constraint failed: projects.key");
  EXPECT_EQ(driver_.ok("list_projects").size(), 2u);
}

TEST_F(ProjectCommands, PathsAreCheckedBeforeTheKeyAndNothingIsWrittenOnFailure) {
  const fs::path plain = repos_ / "plain";
  fs::create_directories(plain);
  write_file(repos_ / "file.txt", "x");
  fs::create_symlink("loop", repos_ / "loop");
  const fs::path bad_git = repos_ / "bad-git";
  fs::create_directories(bad_git);
  fs::create_symlink(".git", bad_git / ".git");  // a link to itself: the test cannot tell

  const std::string good = repository("good");
  const std::string missing = (repos_ / "missing").string();
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {missing, "repo path does not exist: " + missing},
      {(repos_ / "file.txt" / "below").string(), "repo path does not exist: " + (repos_ / "file.txt" / "below").string()},
      {plain.string(), "not a git repository (no .git in " + plain.string() + ")"},
      {(repos_ / "file.txt").string(), "not a git repository (no .git in " + (repos_ / "file.txt").string() + ")"},
      {(repos_ / "loop").string(),
       "cannot access " + (repos_ / "loop").string() +
           " (Too many levels of symbolic links (os error 40)). On macOS, grant Corvanite access to this folder in "
           "System Settings \xE2\x86\x92 Privacy & Security \xE2\x86\x92 Files and Folders."},
      {bad_git.string(), "cannot read " + (bad_git / ".git").string() + " (Too many levels of symbolic links (os error 40))"},
  };
  for (const auto& c : cases) {
    // A good path first and a bad key too: the first bad path is what is reported.
    EXPECT_EQ(driver_.error("create_project", {{"name", "n"}, {"key", "1"}, {"repoPaths", {good, c.path}}}), c.error);
  }
  EXPECT_EQ(driver_.ok("list_projects"), json::array());
}

TEST_F(ProjectCommands, PathsAreStoredInTheirCanonicalForm) {
  const std::string real = repository("real");
  const std::string other = repository("other");
  fs::create_symlink(real, repos_ / "link");
  make_repository(env_.home() / "code" / "home-repo");
  const fs::path worktree_like = repos_ / "linked-worktree";
  fs::create_directories(worktree_like);
  write_file(worktree_like / ".git", "gitdir: /elsewhere\n");  // a .git file counts

  const json project = create_project(
      "paths", "PT", {(repos_ / "link").string(), "~/code/home-repo", (repos_ / "real" / ".." / "other").string(),
                      worktree_like.string()});
  EXPECT_EQ(project.at("repoPaths"),
            json({real, fs::canonical(env_.home() / "code" / "home-repo").string(), other,
                  fs::canonical(worktree_like).string()}));
}

TEST_F(ProjectCommands, TheSameRepositoryTwiceInOneCreateIsTheDatabasesError) {
  const std::string api = repository("api");
  EXPECT_EQ(driver_.error("create_project", {{"name", "n"}, {"key", "AB"}, {"repoPaths", {api, api}}}),
            "database error: UNIQUE constraint failed: project_repos.project_id, project_repos.path");
  EXPECT_EQ(driver_.ok("list_projects"), json::array());
}

TEST_F(ProjectCommands, RepositoriesAreBoundAndUnboundByTheirStoredText) {
  const std::string p1 = repository("p1");
  const std::string p2 = repository("p2");
  const std::string p3 = repository("p3");
  const std::string id = create_project("repos", "RP", {p1, p2}).at("id");

  EXPECT_EQ(driver_.ok("add_project_repos", {{"projectId", id}, {"repoPaths", {p2, p3}}}).at("repoPaths"),
            json({p1, p2, p3}));
  EXPECT_EQ(driver_.ok("add_project_repos", {{"projectId", id}, {"repoPaths", {p1}}}).at("repoPaths"),
            json({p1, p2, p3}));
  EXPECT_EQ(driver_.ok("remove_project_repo", {{"projectId", id}, {"repoPath", p1 + "/"}}).at("repoPaths"),
            json({p1, p2, p3}))
      << "the path is compared exactly, not resolved";
  EXPECT_EQ(driver_.ok("remove_project_repo", {{"projectId", id}, {"repoPath", p1}}).at("repoPaths"), json({p2, p3}));
  EXPECT_EQ(driver_.ok("add_project_repos", {{"projectId", id}, {"repoPaths", {p1}}}).at("repoPaths"),
            json({p2, p3, p1}));

  // Path errors come before an unknown project.
  const std::string missing = (repos_ / "missing").string();
  EXPECT_EQ(driver_.error("add_project_repos", {{"projectId", "nope"}, {"repoPaths", {missing}}}),
            "repo path does not exist: " + missing);
  EXPECT_EQ(driver_.error("add_project_repos", {{"projectId", "nope"}, {"repoPaths", {p1}}}), "project not found: nope");
  EXPECT_EQ(driver_.error("remove_project_repo", {{"projectId", "nope"}, {"repoPath", p1}}), "project not found: nope");
}

// Each repository's task worktree folder is named after its folder, so two
// repositories named alike cannot share a project; nothing is written on refusal.
TEST_F(ProjectCommands, RepositoriesWithTheSameFolderNameAreRefused) {
  const std::string frontend = repository("frontend/app");
  const std::string backend = repository("backend/app");
  const std::string api = repository("api");
  const auto refusal = [](const std::string& first, const std::string& second) {
    return "two repositories of the project would have the name \"app\": " + first + " and " + second +
           " (the task worktrees are named after the folders; rename one of them)";
  };
  EXPECT_EQ(driver_.error("create_project", {{"name", "n"}, {"key", "AB"}, {"repoPaths", {frontend, api, backend}}}),
            refusal(frontend, backend));
  EXPECT_EQ(driver_.ok("list_projects"), json::array());

  const std::string id = create_project("apps", "AP", {frontend}).at("id");
  EXPECT_EQ(driver_.error("add_project_repos", {{"projectId", id}, {"repoPaths", {api, backend}}}),
            refusal(frontend, backend));
  EXPECT_EQ(driver_.ok("get_project", {{"projectId", id}}).at("repoPaths"), json({frontend}));
  // The same repository again is no clash.
  EXPECT_EQ(driver_.ok("add_project_repos", {{"projectId", id}, {"repoPaths", {frontend, api}}}).at("repoPaths"),
            json({frontend, api}));
}

TEST_F(ProjectCommands, ArchiveAndUnarchiveOnlySetTheFlag) {
  const std::string id = create_project("kept", "KP").at("id");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(driver_.ok("archive_project", {{"projectId", id}}), nullptr);
  EXPECT_EQ(driver_.ok("list_projects").at(0).at("archived"), true);
  EXPECT_EQ(driver_.ok("unarchive_project", {{"projectId", id}}), nullptr);
  EXPECT_EQ(driver_.ok("get_project", {{"projectId", id}}).at("archived"), false);
  for (const std::string command : {"archive_project", "unarchive_project"}) {
    EXPECT_EQ(driver_.error(command, {{"projectId", "Nope"}}), "project not found: Nope");
  }
}

TEST_F(ProjectCommands, ProjectsAreListedByNameWithoutRegardToCase) {
  create_project("gamma", "GA");
  create_project("alpha", "AL");
  create_project("Beta", "BE");
  json names = json::array();
  for (const json& project : driver_.ok("list_projects")) names.push_back(project.at("name"));
  EXPECT_EQ(names, json({"alpha", "Beta", "gamma"}));
}

TEST_F(ProjectCommands, TheRegistryIsOpenedOnceAndAFailedOpenIsTriedAgain) {
  auto& db = driver_.app().state()->db;
  write_file(env_.root() / "not-a-folder", "x");
  env_.set("CORVANITE_DATA_DIR", (env_.root() / "not-a-folder" / "data").string());
  EXPECT_TRUE(driver_.error("list_projects").starts_with("io error: ")) << "the folder cannot be made";
  EXPECT_EQ(db.lock()->registry, nullptr) << "a failed open leaves the slot empty";

  env_.set("CORVANITE_DATA_DIR", env_.data_dir().string());
  create_project("first", "FI");
  const auto opened = db.lock()->registry;
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(fs::exists(env_.data_dir() / "registry.db"));
  EXPECT_EQ(driver_.ok("list_projects").size(), 1u);
  EXPECT_EQ(db.lock()->registry, opened) << "later commands reuse the kept connection";

  // The phase the other subsystems use reads under the same lock.
  const auto project = load_project_locked(db, driver_.ok("list_projects").at(0).at("id").get<std::string>());
  ASSERT_TRUE(project.has_value());
  EXPECT_EQ(project->name, "first");
  EXPECT_EQ(load_project_locked(db, "x").error().message(), "project not found: x");
}

}  // namespace
}  // namespace corvanite::testing
