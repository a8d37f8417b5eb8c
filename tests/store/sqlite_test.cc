#include "store/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "store/log_copies.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = env_.root() / "test.db";
    auto opened = Database::open(path_);
    ASSERT_TRUE(opened) << opened.error().message();
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(db_->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, score REAL, note TEXT)"));
  }

  Database& db() { return *db_; }

  testing::TestEnvironment env_;
  std::filesystem::path path_;
  std::optional<Database> db_;
};

TEST_F(SqliteTest, BindsByIndexAndReadsTypedColumns) {
  ASSERT_TRUE(db().execute("INSERT INTO t (id, name, score, note) VALUES (?1, ?2, ?3, ?4)", 1, "a", 2.5, nullptr));
  ASSERT_TRUE(db().execute("INSERT INTO t (id, name, score, note) VALUES (?1, ?2, ?3, ?4)", 2, std::string(""),
                           std::optional<double>(), std::optional<std::string>("n")));
  auto statement = db().prepare("SELECT id, name, score, note FROM t ORDER BY id");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(*statement->step());
  EXPECT_EQ(*statement->column_int64(0), 1);
  EXPECT_EQ(*statement->column_text(1), "a");
  EXPECT_EQ(*statement->column_double(2), 2.5);
  EXPECT_EQ(*statement->column_optional_text(3), std::nullopt);
  ASSERT_TRUE(*statement->step());
  EXPECT_EQ(*statement->column_text(1), "") << "the empty text binds as text, not NULL";
  EXPECT_EQ(*statement->column_optional_text(3), "n");
  EXPECT_FALSE(*statement->step());
}

TEST_F(SqliteTest, NullOrWrongTypeIsADatabaseError) {
  ASSERT_TRUE(db().execute("INSERT INTO t (id, name, score, note) VALUES (1, NULL, 'x', 'text')"));
  auto statement = db().prepare("SELECT id, name, score, note FROM t");
  ASSERT_TRUE(statement && *statement->step());
  const auto null_text = statement->column_text(1);
  ASSERT_FALSE(null_text);
  EXPECT_EQ(null_text.error().kind(), Error::Kind::Database);
  EXPECT_EQ(null_text.error().message(), "database error: column 1 (name) holds NULL, not text");
  EXPECT_FALSE(statement->column_int64(3));
  EXPECT_FALSE(statement->column_double(2)) << "text in a REAL column";
  EXPECT_FALSE(statement->column_optional_int64(3));
  EXPECT_EQ(*statement->column_double(0), 1.0) << "an integer widens to a real";
  EXPECT_FALSE(statement->column_int64(9)) << "out of range";
}

TEST_F(SqliteTest, ParameterCountMustMatch) {
  const auto result = db().execute("INSERT INTO t (id, name) VALUES (?1, ?2)", 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "database error: the statement takes 2 parameters but 1 were given");
}

TEST_F(SqliteTest, FailuresCarrySqliteMessageAndExtendedCode) {
  ASSERT_TRUE(db().execute("INSERT INTO t (id, name) VALUES (?1, ?2)", 1, "same"));
  const auto duplicate = db().execute("INSERT INTO t (id, name) VALUES (?1, ?2)", 2, "same");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message(), "database error: UNIQUE constraint failed: t.name");
  EXPECT_EQ(duplicate.error().sqlite_code(), SQLITE_CONSTRAINT_UNIQUE);

  const auto syntax = db().prepare("SELEC nothing");
  ASSERT_FALSE(syntax);
  EXPECT_EQ(syntax.error().kind(), Error::Kind::Database);
  EXPECT_FALSE(db().prepare("SELECT 1; SELECT 2")) << "one statement only";
  EXPECT_TRUE(db().prepare("SELECT 1;  -- trailing comment"));
  EXPECT_FALSE(db().prepare("   "));
}

TEST_F(SqliteTest, KeepsStatementsAndPreparesAFreshOneForNestedUse) {
  ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (1), (2)"));
  auto outer = db().prepare("SELECT id FROM t ORDER BY id");
  ASSERT_TRUE(outer && *outer->step());
  {
    auto inner = db().prepare("SELECT id FROM t ORDER BY id");  // same SQL while the first is lent out
    ASSERT_TRUE(inner && *inner->step());
    EXPECT_EQ(*inner->column_int64(0), 1);
  }
  ASSERT_TRUE(*outer->step());
  EXPECT_EQ(*outer->column_int64(0), 2) << "the outer walk is not disturbed";
  outer = std::move(*db().prepare("SELECT COUNT(*) FROM t"));
  ASSERT_TRUE(*outer->step());
  EXPECT_EQ(*outer->column_int64(0), 2);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    auto transaction = Transaction::begin(db());
    ASSERT_TRUE(transaction);
    EXPECT_TRUE(db().in_transaction());
    ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (1)"));
  }
  EXPECT_FALSE(db().in_transaction());
  {
    auto transaction = Transaction::begin(db());
    ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (2)"));
    ASSERT_TRUE(transaction->commit());
  }
  auto statement = db().prepare("SELECT group_concat(id) FROM t");
  ASSERT_TRUE(*statement->step());
  EXPECT_EQ(*statement->column_text(0), "2");
}

TEST_F(SqliteTest, ImmediateTransactionWaitsForAnotherWriter) {
  auto other = Database::open(path_);
  ASSERT_TRUE(other);
  auto held = Transaction::begin(*other);
  ASSERT_TRUE(held);
  ASSERT_TRUE(other->execute("INSERT INTO t (id) VALUES (1)"));

  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(held->commit());
  });
  const auto started = std::chrono::steady_clock::now();
  auto mine = Transaction::begin(db());  // waits within the busy time-out instead of failing
  const auto waited = std::chrono::steady_clock::now() - started;
  release.join();
  ASSERT_TRUE(mine) << mine.error().message();
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  ASSERT_TRUE(db().execute("INSERT INTO t (id) VALUES (2)"));
  ASSERT_TRUE(mine->commit());
}

// The write-ahead log of a file, after writes of hundreds of MB: a run of commits that
// holds the copies for the file (a pull's import) and a single large commit both leave
// it within kLogSizeLimitBytes, and the run keeps it near that while it goes on.
TEST_F(SqliteTest, TheWriteAheadLogStaysBoundedThroughAndAfterLargeWrites) {
  ASSERT_TRUE(db().exec("PRAGMA journal_mode = WAL; CREATE TABLE big (n INTEGER PRIMARY KEY, fill BLOB)"));
  const std::filesystem::path log = path_.string() + "-wal";
  const auto log_bytes = [&] { return std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0; };
  // 8 MB a commit.
  const auto commit_fill = [&](Database& on, int rows) {
    Transaction transaction = *Transaction::begin(on);
    ASSERT_TRUE(on.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                           "INSERT INTO big (fill) SELECT randomblob(4000) FROM n",
                           rows));
    ASSERT_TRUE(transaction.commit());
  };
  constexpr std::uintmax_t kCommitBytes = 2'000 * 4'096;
  auto other = Database::open(path_);
  ASSERT_TRUE(other);
  {
    const LogCopiesHeld held(db());
    for (int n = 0; n < 20; ++n) {
      commit_fill(db(), 2'000);
      if (n % 5 == 0) commit_fill(*other, 10);  // an edit between the run's commits
      EXPECT_LE(log_bytes(), static_cast<std::uintmax_t>(kLogSizeLimitBytes) + 2 * kCommitBytes) << n;
    }
  }
  EXPECT_LE(log_bytes(), static_cast<std::uintmax_t>(kLogSizeLimitBytes));

  commit_fill(db(), 25'000);  // 100 MB in one commit
  EXPECT_LE(log_bytes(), static_cast<std::uintmax_t>(kLogSizeLimitBytes));
}

TEST(SqliteOpen, MissingFileWithoutCreateFails) {
  testing::TestEnvironment env;
  const auto opened = Database::open(env.root() / "absent.db", OpenMode::ReadWrite);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "database error: unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(env.root() / "absent.db"));
}

}  // namespace
}  // namespace corvanite
