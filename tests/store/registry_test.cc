#include "store/registry.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "support/test_environment.h"

namespace corvanite {
namespace {

using Paths = std::vector<std::string>;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_registry();
    ASSERT_TRUE(opened) << opened.error().message();
    registry_.emplace(std::move(*opened));
  }

  Registry& registry() { return *registry_; }

  Project make_project(const std::string& name, const std::string& key, const Paths& paths = {}) {
    auto project = registry().insert_project(name, key, paths, 1000);
    EXPECT_TRUE(project) << project.error().message();
    return project.value_or(Project{});
  }

  // The rows of `sql` as text, one string per row with its columns joined by "|".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    auto statement = registry().database().prepare(sql);
    EXPECT_TRUE(statement) << statement.error().message();
    const auto read = statement->for_each_row([&](const Statement& row) -> Result<void> {
      std::string joined;
      for (int i = 0; i < row.column_count(); ++i) {
        if (i > 0) joined += "|";
        auto text = row.column_optional_text(i);
        joined += text ? text->value_or("NULL") : std::to_string(*row.column_int64(i));
      }
      out.push_back(joined);
      return {};
    });
    EXPECT_TRUE(read) << read.error().message();
    return out;
  }

  testing::TestEnvironment env_;
  std::optional<Registry> registry_;
};

TEST_F(RegistryTest, FreshFileHasTheFullSchemaAndReopeningChangesNothing) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"projects", {"id", "name", "key", "created_at", "archived", "cloud_project_id", "cloud_server_url"}},
      {"project_repos", {"project_id", "path", "position"}},
      {"project_settings",
       {"project_id", "linear_api_key", "agent_model", "terminal_app", "github_repo", "sandbox_enabled", "agent_image",
        "auto_accept_threshold"}},
      {"app_settings", {"key", "value"}},
      {"local_project_settings",
       {"project_id", "linear_api_key", "terminal_app", "agent_image", "sandbox_enabled", "github_repo",
        "cloud_auth_token"}},
      {"sync_cursors",
       {"project_id", "push_hlc_wall", "push_hlc_counter", "push_replica_id", "push_event_id", "pull_hlc_wall",
        "pull_hlc_counter", "pull_replica_id", "pull_event_id", "last_synced_at"}},
  };
  const auto schema = [&] {
    std::map<std::string, std::vector<std::string>> found;
    for (const std::string& table : rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
      for (const std::string& column : rows("SELECT name FROM pragma_table_info('" + table + "')")) {
        found[table].push_back(column);
      }
    }
    return found;
  };
  EXPECT_EQ(schema(), expected);
  EXPECT_TRUE(std::filesystem::exists(env_.data_dir() / "registry.db"));

  const Project project = make_project("alpha", "AL", {"/r"});
  auto again = open_registry();
  ASSERT_TRUE(again);
  EXPECT_EQ(schema(), expected);
  EXPECT_EQ(*again->load_project(project.id), project);
}

TEST(RegistryOpen, FailsWhenTheFolderOrTheFileCannotBeMade) {
  testing::TestEnvironment env;
  testing::write_file(env.root() / "file", "x");
  env.set("CORVANITE_DATA_DIR", (env.root() / "file" / "data").string());
  const auto no_folder = open_registry();
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().message().starts_with("io error: ")) << no_folder.error().message();

  env.set("CORVANITE_DATA_DIR", env.data_dir().string());
  std::filesystem::create_directories(env.data_dir() / "registry.db");
  const auto folder_in_the_way = open_registry();
  ASSERT_FALSE(folder_in_the_way);
  EXPECT_EQ(folder_in_the_way.error().message(), "database error: unable to open database file");

  std::filesystem::remove(env.data_dir() / "registry.db");
  testing::write_file(env.data_dir() / "registry.db", std::string(4096, 'x'));
  const auto not_a_database = open_registry();
  ASSERT_FALSE(not_a_database);
  EXPECT_EQ(not_a_database.error().message(), "database error: file is not a database");
}

TEST(RegistryOpen, ConnectionsOpeningAtOnceAllSucceed) {
  testing::TestEnvironment env;
  constexpr int kThreads = 6;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&failures, i] {
      auto registry = open_registry();
      if (!registry) failures[i] = registry.error().message();
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST_F(RegistryTest, ProjectKeyRule) {
  struct Case {
    std::string key;
    std::optional<std::string> stored;  // none: refused
  };
  const Case cases[] = {
      {" abc ", "ABC"}, {"ab", "AB"},        {"AbCdEfGhIj", "ABCDEFGHIJ"}, {"\u00A0xy\t", "XY"},
      {"a", {}},        {"abcdefghijk", {}}, {"a1", {}},                   {"\u00C4b", {}},
      {"a b", {}},      {"", {}},            {"  ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto project = registry().insert_project("n", c.key, {}, 1);
    if (c.stored) {
      ASSERT_TRUE(project) << project.error().message();
      EXPECT_EQ(project->key, *c.stored);
      EXPECT_EQ(registry().load_project(project->id)->key, *c.stored);
    } else {
      ASSERT_FALSE(project);
      EXPECT_EQ(project.error().message(), "invalid project key: " + c.key);
    }
  }
  EXPECT_EQ(registry().list_all_projects()->size(), 4u) << "refused keys wrote nothing";
  const auto clash = registry().insert_project("other", "abc", {}, 1);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message(), "database error: UNIQUE constraint failed: projects.key");
}

TEST_F(RegistryTest, ReadsAndListsProjects) {
  const Project gamma = make_project("gamma", "GA", {"/p1", "/p2", "/p3"});
  make_project("Beta", "BE");
  make_project("alpha", "AL");
  EXPECT_EQ(gamma.repo_paths, (Paths{"/p1", "/p2", "/p3"}));
  EXPECT_FALSE(gamma.archived);
  EXPECT_FALSE(gamma.is_cloud);
  EXPECT_EQ(gamma.id.size(), 36u);
  EXPECT_EQ(*registry().load_project(gamma.id), gamma);
  EXPECT_EQ(rows("SELECT path, position FROM project_repos ORDER BY position"),
            (Paths{"/p1|0", "/p2|1", "/p3|2"}));

  std::vector<std::string> names;
  const auto projects = registry().list_all_projects();
  for (const Project& p : *projects) names.push_back(p.name);
  EXPECT_EQ(names, (Paths{"alpha", "Beta", "gamma"}));

  EXPECT_TRUE(*registry().project_exists(gamma.id));
  EXPECT_FALSE(*registry().project_exists("nope"));
  EXPECT_EQ(registry().load_project("nope").error().message(), "project not found: nope");
  EXPECT_TRUE(registry().load_repo_paths("nope")->empty());

  ASSERT_TRUE(registry().mark_project_archived(gamma.id));
  ASSERT_TRUE(registry().mark_project_archived(gamma.id)) << "archiving twice succeeds";
  EXPECT_TRUE(registry().load_project(gamma.id)->archived);
  ASSERT_TRUE(registry().mark_project_unarchived(gamma.id));
  EXPECT_FALSE(registry().load_project(gamma.id)->archived);
  EXPECT_EQ(registry().mark_project_archived("nope").error().message(), "project not found: nope");
  EXPECT_EQ(registry().mark_project_unarchived("nope").error().message(), "project not found: nope");
}

TEST_F(RegistryTest, RepositoryPositionsAfterAddAndRemove) {
  const Project project = make_project("p", "PR", {"/p1", "/p2", "/p3"});
  EXPECT_EQ(registry().insert_project_repos(project.id, {"/p2", "/p4"})->repo_paths,
            (Paths{"/p1", "/p2", "/p3", "/p4"}));
  EXPECT_EQ(rows("SELECT position FROM project_repos WHERE path = '/p4'"), Paths{"3"});

  const Project other = make_project("q", "QQ", {"/p1", "/p2", "/p3"});
  EXPECT_EQ(registry().delete_project_repo(other.id, "/p1")->repo_paths, (Paths{"/p2", "/p3"}));
  EXPECT_EQ(registry().delete_project_repo(other.id, "/absent")->repo_paths, (Paths{"/p2", "/p3"}));
  // Positions are never renumbered: /p4 gets 2 like /p3, and comes after it.
  EXPECT_EQ(registry().insert_project_repos(other.id, {"/p4"})->repo_paths, (Paths{"/p2", "/p3", "/p4"}));
  EXPECT_EQ(rows("SELECT path, position FROM project_repos WHERE project_id = '" + other.id +
                 "' ORDER BY path"),
            (Paths{"/p2|1", "/p3|2", "/p4|2"}));

  EXPECT_EQ(registry().insert_project_repos("nope", {"/x"}).error().message(), "project not found: nope");
  EXPECT_EQ(registry().delete_project_repo("nope", "/x").error().message(), "project not found: nope");
}

TEST_F(RegistryTest, RepeatedPathsWriteNothing) {
  const auto created = registry().insert_project("dup", "DU", {"/a", "/b", "/a"}, 1);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(),
            "database error: UNIQUE constraint failed: project_repos.project_id, project_repos.path");
  EXPECT_TRUE(registry().list_all_projects()->empty());
  EXPECT_TRUE(rows("SELECT path FROM project_repos").empty());

  const Project project = make_project("p", "PR", {"/p1"});
  const auto added = registry().insert_project_repos(project.id, {"/p4", "/p4"});
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message(),
            "database error: UNIQUE constraint failed: project_repos.project_id, project_repos.path");
  EXPECT_EQ(registry().load_project(project.id)->repo_paths, Paths{"/p1"}) << "the first /p4 is not kept either";
}

TEST_F(RegistryTest, SettingsWithoutARowAreUnset) {
  const Project project = make_project("p", "PR");
  for (const std::string& id : {project.id, std::string("unknown")}) {
    EXPECT_EQ(*registry().read_agent_model(id), std::nullopt);
    EXPECT_EQ(*registry().read_auto_accept_threshold(id), std::nullopt);
    EXPECT_EQ(*registry().read_agent_image(id), std::nullopt);
    EXPECT_EQ(*registry().read_github_repo(id), std::nullopt);
    EXPECT_EQ(*registry().read_terminal_app(id), std::nullopt);
    EXPECT_EQ(*registry().read_linear_api_key(id), std::nullopt);
    EXPECT_EQ(*registry().read_cloud_auth_token(id), std::nullopt);
    EXPECT_FALSE(*registry().read_sandbox_enabled(id));
  }
  EXPECT_EQ(*registry().read_anthropic_api_key(), std::nullopt);
}

TEST_F(RegistryTest, SettersWriteOneColumnAndGettersApplyTheirRules) {
  const Project project = make_project("p", "PR");
  const std::string& id = project.id;
  ASSERT_TRUE(registry().set_agent_model(id, "sonnet"));
  ASSERT_TRUE(registry().set_auto_accept_threshold(id, 7));
  EXPECT_EQ(*registry().read_agent_model(id), "sonnet");
  EXPECT_EQ(*registry().read_auto_accept_threshold(id), 7) << "the model's upsert kept the threshold";
  ASSERT_TRUE(registry().set_agent_model(id, std::nullopt));
  EXPECT_EQ(*registry().read_agent_model(id), std::nullopt);
  ASSERT_TRUE(registry().set_auto_accept_threshold(id, std::nullopt));
  EXPECT_EQ(*registry().read_auto_accept_threshold(id), std::nullopt);

  ASSERT_TRUE(registry().set_sandbox_enabled(id, true));
  ASSERT_TRUE(registry().set_terminal_app(id, " kitty "));
  ASSERT_TRUE(registry().set_github_repo(id, "o/r"));
  ASSERT_TRUE(registry().set_agent_image(id, "img"));
  EXPECT_TRUE(*registry().read_sandbox_enabled(id));
  EXPECT_EQ(*registry().read_terminal_app(id), " kitty ") << "getters do not trim";
  EXPECT_EQ(*registry().read_github_repo(id), "o/r");
  EXPECT_EQ(*registry().read_agent_image(id), "img");

  ASSERT_TRUE(registry().set_linear_api_key(id, ""));
  EXPECT_EQ(*registry().read_linear_api_key(id), "") << "an empty Linear key is some empty text";
  ASSERT_TRUE(registry().set_linear_api_key(id, "  lin_api_secret  "));
  EXPECT_EQ(*registry().read_linear_api_key(id), "  lin_api_secret  ");
  ASSERT_TRUE(registry().set_anthropic_api_key(""));
  EXPECT_EQ(*registry().read_anthropic_api_key(), std::nullopt);
  EXPECT_EQ(rows("SELECT value FROM app_settings"), Paths{""}) << "the row is kept with an empty value";
  ASSERT_TRUE(registry().set_anthropic_api_key("sk-ant-secret"));
  EXPECT_EQ(*registry().read_anthropic_api_key(), "sk-ant-secret");

  const auto refused = registry().set_agent_model("unknown", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "database error: FOREIGN KEY constraint failed");
  EXPECT_FALSE(registry().set_linear_api_key("unknown", "k"));
  EXPECT_EQ(rows("SELECT project_id FROM local_project_settings").size(), 1u);
}

TEST_F(RegistryTest, StoredValuesReadByTheirRules) {
  const Project project = make_project("p", "PR");
  auto& db = registry().database();
  struct Case {
    const char* threshold_sql;
    std::optional<std::uint8_t> threshold;
  };
  for (const Case& c : {Case{"12", 10}, Case{"-3", 0}, Case{"NULL", std::nullopt}, Case{"4", 4}}) {
    ASSERT_TRUE(db.exec(std::string("INSERT INTO project_settings (project_id, auto_accept_threshold, agent_model) "
                                    "VALUES ('") + project.id + "', " + c.threshold_sql + ", '') " +
                        "ON CONFLICT(project_id) DO UPDATE SET auto_accept_threshold = excluded.auto_accept_threshold"));
    EXPECT_EQ(*registry().read_auto_accept_threshold(project.id), c.threshold) << c.threshold_sql;
  }
  EXPECT_EQ(*registry().read_agent_model(project.id), std::nullopt) << "an empty model is unset";
  ASSERT_TRUE(db.exec("INSERT INTO local_project_settings (project_id, sandbox_enabled, cloud_auth_token) VALUES ('" +
                      project.id + "', 'yes', '')"));
  const auto sandbox = registry().read_sandbox_enabled(project.id);
  ASSERT_FALSE(sandbox);
  EXPECT_EQ(sandbox.error().kind(), Error::Kind::Database);
  EXPECT_EQ(*registry().read_cloud_auth_token(project.id), std::nullopt) << "an empty token is unset";
}

TEST_F(RegistryTest, CloudLinkAndCursors) {
  const Project project = make_project("p", "PR");
  const std::string& id = project.id;
  EXPECT_EQ(*registry().read_cloud_link(id), std::nullopt);
  EXPECT_EQ(registry().read_cloud_link("nope").error().message(), "project not found: nope");
  EXPECT_TRUE(registry().read_push_cursor(id)->is_zero());
  EXPECT_TRUE(registry().read_pull_cursor(id)->is_zero());

  ASSERT_TRUE(registry().save_cloud_link(id, "cloud-1", "https://sync.example", "token-1"));
  EXPECT_EQ(*registry().read_cloud_link(id), (CloudLink{"cloud-1", "https://sync.example"}));
  EXPECT_EQ(*registry().read_cloud_auth_token(id), "token-1");
  EXPECT_TRUE(registry().load_project(id)->is_cloud);

  const SyncCursor pull{5, 2, "replica", "event-9"};
  ASSERT_TRUE(save_pull_cursor(id, pull));
  EXPECT_EQ(*registry().read_pull_cursor(id), pull);
  EXPECT_TRUE(registry().read_push_cursor(id)->is_zero());
  EXPECT_EQ(rows("SELECT last_synced_at FROM sync_cursors"), Paths{"0"});
  const SyncCursor push{7, 0, "r2", "e2"};
  ASSERT_TRUE(save_push_cursor(id, push));
  ASSERT_TRUE(registry().record_last_synced_at(id, 1234));
  EXPECT_EQ(*registry().read_push_cursor(id), push);
  EXPECT_EQ(*registry().read_pull_cursor(id), pull) << "saving the push cursor kept the pull cursor";
  EXPECT_EQ(rows("SELECT last_synced_at FROM sync_cursors"), Paths{"1234"});
  EXPECT_FALSE(save_push_cursor("nope", push)) << "the foreign key refuses unknown projects";

  ASSERT_TRUE(registry().clear_cloud_link(id));
  EXPECT_EQ(*registry().read_cloud_link(id), std::nullopt);
  EXPECT_FALSE(registry().load_project(id)->is_cloud);
  EXPECT_TRUE(registry().read_push_cursor(id)->is_zero());
  EXPECT_TRUE(registry().read_pull_cursor(id)->is_zero());
  EXPECT_EQ(*registry().read_cloud_auth_token(id), "token-1") << "the token stays";
  EXPECT_TRUE(registry().clear_cloud_link("nope")) << "an unknown project is no error";
}

TEST_F(RegistryTest, HalfLinkedProjectIsCloudButNotLinked) {
  const Project project = make_project("p", "PR");
  for (const char* url : {"NULL", "''"}) {
    ASSERT_TRUE(registry().database().exec(std::string("UPDATE projects SET cloud_project_id = 'c', "
                                                       "cloud_server_url = ") + url));
    EXPECT_EQ(*registry().read_cloud_link(project.id), std::nullopt) << url;
    EXPECT_TRUE(registry().load_project(project.id)->is_cloud) << url;
  }
  ASSERT_TRUE(registry().database().exec("UPDATE projects SET cloud_project_id = '', cloud_server_url = 'u'"));
  EXPECT_FALSE(registry().load_project(project.id)->is_cloud);
}

TEST_F(RegistryTest, CursorWithAWrongTypeFailsTheRead) {
  const Project project = make_project("p", "PR");
  ASSERT_TRUE(registry().database().exec("INSERT INTO sync_cursors (project_id, push_hlc_wall) VALUES ('" +
                                         project.id + "', 'soon')"));
  const auto cursor = registry().read_push_cursor(project.id);
  ASSERT_FALSE(cursor);
  EXPECT_EQ(cursor.error().kind(), Error::Kind::Database);
  EXPECT_TRUE(registry().read_pull_cursor(project.id)->is_zero());
}

// A registry file as an earlier layout wrote it: no archived or cloud columns, the
// machine-local settings still in project_settings, no local table.
class LegacyRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(env_.data_dir());
    auto db = Database::open(env_.data_dir() / "registry.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(R"sql(
      CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, key TEXT NOT NULL UNIQUE,
                             created_at INTEGER NOT NULL);
      CREATE TABLE project_repos (project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
                                  path TEXT NOT NULL, position INTEGER NOT NULL, PRIMARY KEY (project_id, path));
      CREATE TABLE project_settings (project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE,
                                     linear_api_key TEXT, agent_model TEXT, terminal_app TEXT, github_repo TEXT,
                                     sandbox_enabled INTEGER NOT NULL DEFAULT 0, agent_image TEXT);
      CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
      INSERT INTO projects VALUES ('p1', 'one', 'ONE', 1), ('p2', 'two', 'TWO', 2), ('p3', 'three', 'THR', 3);
      INSERT INTO project_repos VALUES ('p1', '/r', 0);
      INSERT INTO project_settings (project_id, linear_api_key, agent_model, terminal_app, github_repo,
                                    sandbox_enabled, agent_image)
        VALUES ('p1', 'lin_api_LEGACYSECRET1', 'opus', 'wezterm', 'o/r', 1, 'img'),
               ('p2', NULL, 'sonnet', NULL, NULL, 0, NULL),
               ('p3', NULL, NULL, 'xterm', NULL, 0, NULL);
      INSERT INTO app_settings VALUES ('anthropic_api_key', 'sk-ant-LEGACYSECRET2');
    )sql"));
  }

  testing::TestEnvironment env_;
};

TEST_F(LegacyRegistryTest, GainsColumnsAndMovesMachineLocalSettings) {
  {
    // p3 already has a local row with its own terminal: that row wins.
    auto registry = open_registry();
    ASSERT_TRUE(registry) << registry.error().message();
  }
  auto db = Database::open(env_.data_dir() / "registry.db");
  ASSERT_TRUE(db->exec("UPDATE local_project_settings SET terminal_app = 'kitty' WHERE project_id = 'p3'"));

  auto registry = open_registry();
  ASSERT_TRUE(registry);
  const Project one = *registry->load_project("p1");
  EXPECT_FALSE(one.archived);
  EXPECT_FALSE(one.is_cloud);
  EXPECT_EQ(one.repo_paths, Paths{"/r"});
  EXPECT_EQ(*registry->read_cloud_link("p1"), std::nullopt);

  EXPECT_EQ(*registry->read_linear_api_key("p1"), "lin_api_LEGACYSECRET1");
  EXPECT_EQ(*registry->read_terminal_app("p1"), "wezterm");
  EXPECT_EQ(*registry->read_github_repo("p1"), "o/r");
  EXPECT_EQ(*registry->read_agent_image("p1"), "img");
  EXPECT_TRUE(*registry->read_sandbox_enabled("p1"));
  EXPECT_EQ(*registry->read_agent_model("p1"), "opus");
  EXPECT_EQ(*registry->read_anthropic_api_key(), "sk-ant-LEGACYSECRET2");

  EXPECT_EQ(*registry->read_terminal_app("p3"), "kitty");
  auto local_rows = registry->database().prepare("SELECT project_id FROM local_project_settings ORDER BY project_id");
  std::vector<std::string> with_local_row;
  const auto read = local_rows->for_each_row([&](const Statement& row) -> Result<void> {
    with_local_row.push_back(*row.column_text(0));
    return {};
  });
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(with_local_row, (Paths{"p1", "p3"})) << "p2 has no machine-local value to copy";
  auto legacy_key = registry->database().prepare("SELECT COUNT(*) FROM project_settings WHERE linear_api_key IS NOT NULL");
  ASSERT_TRUE(*legacy_key->step());
  EXPECT_EQ(*legacy_key->column_int64(0), 0) << "the legacy copy of the key is cleared";
}

TEST_F(LegacyRegistryTest, NoSecretStaysInTheClearInTheFile) {
  {
    auto registry = open_registry();
    ASSERT_TRUE(registry);
    ASSERT_TRUE(registry->set_linear_api_key("p2", "lin_api_FRESHSECRET3"));
    ASSERT_TRUE(registry->save_cloud_link("p2", "c", "https://s", "cloud_FRESHSECRET4"));
    ASSERT_TRUE(registry->set_anthropic_api_key("sk-ant-FRESHSECRET5"));
    EXPECT_EQ(*registry->read_linear_api_key("p1"), "lin_api_LEGACYSECRET1");
    EXPECT_EQ(*registry->read_linear_api_key("p2"), "lin_api_FRESHSECRET3");
    EXPECT_EQ(*registry->read_cloud_auth_token("p2"), "cloud_FRESHSECRET4");
    EXPECT_EQ(*registry->read_anthropic_api_key(), "sk-ant-FRESHSECRET5");
  }
  const std::string bytes = testing::read_file(env_.data_dir() / "registry.db");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
  EXPECT_NE(bytes.find("protected:v1:"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(env_.data_dir())) {
    EXPECT_EQ(testing::read_file(entry.path()).find("SECRET"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace corvanite
