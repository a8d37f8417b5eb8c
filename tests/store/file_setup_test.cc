#include "store/file_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "store/data_dir.h"
#include "store/project_store.h"
#include "store/registry.h"
#include "store/secret_protection.h"
#include "store/task_numbers.h"
#include "support/project_store_fixture.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;
using testing::kTestProject;

// One kind of store file: an open and a use of its schema, and where the file lies.
struct StoreKind {
  const char* name;
  std::function<Result<void>()> open_and_use;
  std::function<fs::path()> file;
};

const StoreKind kKinds[] = {
    {"project store",
     []() -> Result<void> {
       ProjectStore store = CORVANITE_TRY(open_project_store(kTestProject));
       CORVANITE_TRY(insert_task(store, Actor::user(), "A task", std::nullopt, 1000, false));
       return {};
     },
     [] { return *project_store_file(kTestProject); }},
    {"registry",
     []() -> Result<void> {
       Registry registry = CORVANITE_TRY(open_registry());
       CORVANITE_TRY(registry.list_all_projects());
       return {};
     },
     [] { return *registry_file(); }},
};

std::int64_t setups_during(const std::function<void()>& work) {
  const std::int64_t before = file_setups_begun();
  work();
  return file_setups_begun() - before;
}

TEST(FileSetup, RunsOncePerFileAndAgainForAFileMadeAgainAtThePath) {
  for (const StoreKind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    testing::TestEnvironment env;
    const auto open_and_use = [&] {
      auto used = kind.open_and_use();
      EXPECT_TRUE(used) << used.error().message();
    };
    EXPECT_EQ(setups_during(open_and_use), 1);
    EXPECT_EQ(setups_during([&] {
                for (int i = 0; i < 3; ++i) open_and_use();
              }),
              0);
    // Deleted and made again at the same path: a new file, which needs its schema.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(kind.file().string() + suffix);
    EXPECT_EQ(setups_during(open_and_use), 1);
    // A file that another program gave an older schema (a copy put in place, a
    // table dropped) is set up again.
    {
      auto db = Database::open(kind.file());
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec("CREATE TABLE put_here_by_hand (x)"));
    }
    EXPECT_EQ(setups_during(open_and_use), 1);
    EXPECT_EQ(setups_during(open_and_use), 0);
  }
}

TEST(FileSetup, AProjectStoreWithADroppedIndexGetsItBack) {
  testing::TestEnvironment env;
  ASSERT_TRUE(open_project_store(kTestProject));
  {
    auto db = Database::open(*project_store_file(kTestProject));
    ASSERT_TRUE(db && db->exec("DROP INDEX idx_events_stamp"));
  }
  auto store = open_project_store(kTestProject);
  ASSERT_TRUE(store);
  auto found = store->database().prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_events_stamp'");
  ASSERT_TRUE(found && *found->step());
  EXPECT_EQ(*found->column_int64(0), 1);
}

// A secret that cannot be sealed now (no key file can be made) is left in the clear,
// and the set-up is left to the next open, which seals it once the key can be made.
TEST(FileSetup, ARegistryStepThatCouldNotRunIsTriedAgainByTheNextOpen) {
  testing::TestEnvironment env;
  fs::create_directories(env.data_dir());
  {
    auto db = Database::open(*registry_file());
    ASSERT_TRUE(db && db->exec("CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                               "INSERT INTO app_settings VALUES ('anthropic_api_key', 'sk-ant-PLAIN')"));
  }
  const auto stored_key = [] {
    auto registry = open_registry();
    EXPECT_TRUE(registry) << registry.error().message();
    auto statement = registry->database().prepare("SELECT value FROM app_settings WHERE key = 'anthropic_api_key'");
    EXPECT_TRUE(statement && *statement->step());
    return *statement->column_text(0);
  };
  testing::write_file(env.root() / "in-the-way", "x");
  env.set("XDG_CONFIG_HOME", (env.root() / "in-the-way" / "config").string());
  EXPECT_EQ(setups_during([&] { EXPECT_EQ(stored_key(), "sk-ant-PLAIN"); }), 1);
  EXPECT_EQ(setups_during([&] { EXPECT_EQ(stored_key(), "sk-ant-PLAIN"); }), 1);
  env.set("XDG_CONFIG_HOME", env.config_home().string());
  EXPECT_EQ(setups_during([&] { EXPECT_TRUE(is_sealed_secret(stored_key())); }), 1);
  EXPECT_EQ(setups_during([&] { EXPECT_TRUE(is_sealed_secret(stored_key())); }), 0);
}

TEST(FileIdentity, NamesTheFileAtThePathNow) {
  testing::TestEnvironment env;
  const fs::path path = env.root() / "file";
  EXPECT_EQ(identify_file(path), std::nullopt);
  testing::write_file(path, "one");
  const auto first = identify_file(path);
  ASSERT_TRUE(first);
  testing::write_file(path, "rewritten in place");
  EXPECT_EQ(identify_file(path), first);
  fs::remove(path);
  testing::write_file(path, "made again");
  EXPECT_NE(identify_file(path), first);
}

}  // namespace
}  // namespace corvanite
