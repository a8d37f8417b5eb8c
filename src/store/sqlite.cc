/*
 * Wraps SQLite connections, prepared statements and write transactions, turning SQLite's result
 * codes into Error values. The heap-allocated Connection is the state they share: Database owns
 * it, and Statement and the log hook hold plain pointers to it. A statement is lent from the
 * connection's map, bound, stepped and read, then handed back or finalized by release(). A
 * Transaction takes its file's write turn before BEGIN IMMEDIATE; during its COMMIT the hook only
 * notes that a log copy is due, and commit() makes that copy after giving the turn back.
 */
#include "store/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/log_copies.h"
#include "util/file_io.h"

namespace corvanite {
namespace sqlite_detail {

// A kept statement and whether some Statement holds it now. Lent Statements point straight at this
// entry, which works because unordered_map never moves its elements on a rehash; erasing an entry
// while it is lent would leave such a pointer dangling.
struct CachedStatement {
  sqlite3_stmt* statement = nullptr;
  bool lent = false;
};

// Heterogeneous lookup, so that finding a kept statement allocates nothing.
struct SqlHash {
  using is_transparent = void;
  // Stored std::string keys convert to string_view here, so a key and a looked-up view of the same
  // text hash alike.
  std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
};

struct Connection {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, CachedStatement, SqlHash, std::equal_to<>> statements;
  // Separate from `turns` because null is a valid answer there; without the flag a database
  // without a file would be looked up again at each transaction.
  bool turns_looked_up = false;
  std::shared_ptr<WriteTurnQueue> turns;  // null for a database without a file
  bool committing = false;     // inside Transaction::commit's COMMIT
  bool log_copy_due = false;   // a copy of the log that commit asked for, after it
  bool log_was_large = false;  // the log then held kLogSizeLimitBytes or more
  std::int64_t page_size = 4096;  // the file's, read when it is opened

  // Statements go first: sqlite3_close_v2 keeps a connection alive as long as it has unfinalized
  // statements. Both calls accept null, so a connection whose open failed ends here too.
  ~Connection() {
    for (auto& [sql, cached] : statements) sqlite3_finalize(cached.statement);
    sqlite3_close_v2(db);
  }
};

}  // namespace sqlite_detail

namespace {

using sqlite_detail::CachedStatement;
using sqlite_detail::Connection;

// sqlite3_errmsg describes the latest call on the connection, so this must run before any other
// call on `db`. The handle is null when SQLite could not even allocate it, and the text then comes
// from the code alone.
Error failure(sqlite3* db, int code) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return Error::database(message != nullptr ? message : sqlite3_errstr(code), code);
}

// The page size of the connection's main file; SQLite's default when it cannot say.
std::int64_t read_page_size(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  std::int64_t size = 4096;
  if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    // 512 is the smallest page size SQLite allows; the floor keeps the byte count in the log hook
    // from being zero or negative.
    size = std::max<std::int64_t>(512, sqlite3_column_int64(statement, 0));
  }
  sqlite3_finalize(statement);
  return size;
}

// After each commit: copies the log into the file once it holds kLogCopyPages, as
// SQLite's own hook does, unless a run of commits on another connection holds the
// copies for the file, or this connection holds them and the log is not yet past
// kLogSizeLimitBytes (log_copies.h). A transaction's commit copies it only once it
// has given its turn back (Transaction::commit).
int copy_log_after_commit(void* data, sqlite3* db, const char* schema, int pages) {
  // `pages` is the log's whole length after this commit, not what the commit added, so a skipped
  // copy comes up again at the next commit.
  if (pages < kLogCopyPages || std::string_view(schema) != "main") return SQLITE_OK;
  auto* connection = static_cast<Connection*>(data);
  // Widened before multiplying, so that a long log cannot overflow int. With 4096-byte pages,
  // 1,000 pages count as 4,096,000 bytes.
  const bool large = static_cast<std::int64_t>(pages) * connection->page_size >= kLogSizeLimitBytes;
  const char* file = sqlite3_db_filename(db, schema);
  if (file != nullptr && *file != '\0') {
    switch (log_copy_hold(file, db)) {
      case LogCopyHold::Another: return SQLITE_OK;
      case LogCopyHold::ThisConnection:
        if (!large) return SQLITE_OK;
        break;
      case LogCopyHold::None: break;
    }
  }
  // Inside Transaction::commit the write turn is still held, so the copy is only noted here. A
  // commit made outside a Transaction has no later step to do it, so it copies at once.
  if (connection->committing) {
    connection->log_copy_due = true;
    connection->log_was_large = large;
  } else {
    copy_log_into_file(db, large);
  }
  // An error returned from this hook would make the committing statement report failure although
  // its commit has taken effect, so each path returns SQLITE_OK.
  return SQLITE_OK;
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real number";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "NULL";
  }
}

// True when the text after a prepared statement holds another statement (and not
// just white space, semicolons or comments).
bool holds_another_statement(sqlite3* db, const char* tail, const char* end) {
  if (tail == nullptr || tail >= end) return false;
  sqlite3_stmt* next = nullptr;
  // Compiling the rest lets SQLite's own parser decide. After "SELECT 1; -- done" it yields no
  // statement and no error, so nothing follows. A rest that does not compile counts as another
  // statement as well, for example one that uses a table the first statement has yet to create.
  sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
  const bool found = next != nullptr;
  sqlite3_finalize(next);
  return found || sqlite3_errcode(db) != SQLITE_OK;
}

}  // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      statement_(std::exchange(other.statement_, nullptr)),
      cached_(std::exchange(other.cached_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-assignment would release the statement and then read back the nulls
  // that release() leaves.
  if (this != &other) {
    release();
    connection_ = std::exchange(other.connection_, nullptr);
    statement_ = std::exchange(other.statement_, nullptr);
    cached_ = std::exchange(other.cached_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Called by the destructor and by move assignment; the null test makes it harmless on a moved-from
// or already released Statement.
void Statement::release() {
  if (statement_ == nullptr) return;
  if (cached_ != nullptr) {
    // The reset ends the run and its read lock, and its result only repeats a failure that step()
    // has reported. Clearing the bindings drops pointers to UnownedText, whose text may be gone by
    // the next use. Only then is the entry marked free to lend.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    cached_->lent = false;
  } else {
    sqlite3_finalize(statement_);
  }
  statement_ = nullptr;
  cached_ = nullptr;
  connection_ = nullptr;
}

// Failures that arrive here include an index outside the statement's parameters and binding after
// a step without a reset() in between.
Result<void> Statement::check_bind(int code) const {
  if (code == SQLITE_OK) return {};
  return std::unexpected(failure(connection_->db, code));
}

Result<void> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(statement_, index, value));
}

Result<void> Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(statement_, index, value));
}

Result<void> Statement::bind(int index, std::string_view value) {
  // A non-null pointer even for the empty text, which SQLite would otherwise bind as NULL.
  const char* data = value.data() != nullptr ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text before the call returns, so a temporary string may
  // be passed.
  return check_bind(sqlite3_bind_text64(statement_, index, data, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, UnownedText value) {
  // The same guard as above: a default-constructed view has a null pointer and must bind as empty
  // text, not NULL.
  const char* data = value.text.data() != nullptr ? value.text.data() : "";
  return check_bind(sqlite3_bind_text64(statement_, index, data, value.text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::nullptr_t) {
  return check_bind(sqlite3_bind_null(statement_, index));
}

Result<void> Statement::check_parameter_count(int count) const {
  // SQLite reports the highest parameter index, not the number of places used: "a = ?1 OR b = ?1"
  // takes one argument, while a lone ?3 takes three.
  const int expected = sqlite3_bind_parameter_count(statement_);
  if (count == expected) return {};
  return std::unexpected(Error::database("the statement takes " + std::to_string(expected) +
                                         " parameters but " + std::to_string(count) + " were given"));
}

// A lock that outlasts the busy time-out arrives here as an error, not as the end of the rows.
// Stepping again after false would run the statement from its start.
Result<bool> Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return std::unexpected(failure(connection_->db, code));
}

Result<void> Statement::run() {
  for (;;) {
    const bool has_row = CORVANITE_TRY(step());
    if (!has_row) return {};
  }
}

void Statement::reset() { sqlite3_reset(statement_); }

int Statement::column_count() const { return sqlite3_column_count(statement_); }

bool Statement::column_is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

// Checked before reading because SQLite converts silently: column_int64 on the text "abc" would
// give 0 where this gives an error. The index is tested first, since SQLite leaves the type of a
// column out of range undefined.
Result<void> Statement::check_column_type(int column, int expected_type, const char* expected_name) const {
  if (column < 0 || column >= sqlite3_column_count(statement_)) {
    return std::unexpected(Error::database("column index " + std::to_string(column) + " is out of range"));
  }
  const int type = sqlite3_column_type(statement_, column);
  if (type == expected_type) return {};
  const char* name = sqlite3_column_name(statement_, column);
  return std::unexpected(Error::database("column " + std::to_string(column) + " (" +
                                         (name != nullptr ? name : "?") + ") holds " + type_name(type) +
                                         ", not " + expected_name));
}

Result<std::int64_t> Statement::column_int64(int column) const {
  CORVANITE_TRY(check_column_type(column, SQLITE_INTEGER, "an integer"));
  return sqlite3_column_int64(statement_, column);
}

Result<double> Statement::column_double(int column) const {
  // Only an integer takes this path: 3 reads as 3.0, and magnitudes above 2^53 may be rounded.
  // NULL, text, blobs and bad indexes fall through to the check below and fail there.
  if (column >= 0 && column < sqlite3_column_count(statement_) &&
      sqlite3_column_type(statement_, column) == SQLITE_INTEGER) {
    return static_cast<double>(sqlite3_column_int64(statement_, column));
  }
  CORVANITE_TRY(check_column_type(column, SQLITE_FLOAT, "a real number"));
  return sqlite3_column_double(statement_, column);
}

Result<std::string_view> Statement::column_text_view(int column) const {
  CORVANITE_TRY(check_column_type(column, SQLITE_TEXT, "text"));
  // The text is fetched before its size because fetching may convert the encoding, and the size
  // must be that of the converted form. Using the byte count also keeps embedded zero bytes.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int size = sqlite3_column_bytes(statement_, column);
  // The value is known to be text by now, so a null pointer means that SQLite ran out of memory.
  if (text == nullptr) return std::unexpected(failure(connection_->db, SQLITE_NOMEM));
  return std::string_view(text, static_cast<std::size_t>(size));
}

Result<std::string> Statement::column_text(int column) const {
  const std::string_view text = CORVANITE_TRY(column_text_view(column));
  return std::string(text);
}

Result<std::optional<std::int64_t>> Statement::column_optional_int64(int column) const {
  // NULL is tested first because the typed read below reports it as an error.
  if (column_is_null(column)) return std::optional<std::int64_t>();
  return CORVANITE_TRY(column_int64(column));
}

Result<std::optional<std::string>> Statement::column_optional_text(int column) const {
  if (column_is_null(column)) return std::optional<std::string>();
  return CORVANITE_TRY(column_text(column));
}

// ---- Database ----

Database::Database(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
// Moving hands over the pointer and leaves the Connection where it is, so lent Statements and the
// log hook stay valid. These members are defined here because the header only declares Connection.
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Result<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  switch (mode) {
    case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  // A new database is made for the user alone; the journal, -wal and -shm files that
  // SQLite makes beside it take its mode. Should this fail, SQLite says why below.
  const std::string text = path.string();
  // The special name and URIs are left to SQLite; taken as plain paths they would create stray
  // files of those names.
  if (mode == OpenMode::ReadWriteCreate && text != ":memory:" && !text.starts_with("file:")) {
    (void)create_private_file_if_absent(path);
  }
  auto connection = std::make_unique<Connection>();
  const int code = sqlite3_open_v2(path.c_str(), &connection->db, flags, nullptr);
  if (code != SQLITE_OK) {
    return std::unexpected(failure(connection->db, code));  // the handle closes with `connection`
  }
  sqlite3_extended_result_codes(connection->db, 1);
  if (const int busy = sqlite3_busy_timeout(connection->db, kBusyTimeoutMs); busy != SQLITE_OK) {
    return std::unexpected(failure(connection->db, busy));
  }
  // Read after the busy time-out is set, so that this first query waits for a lock instead of
  // failing at once.
  connection->page_size = read_page_size(connection->db);
  // The log's file is cut back to this when the log starts again (log_copies.h).
  const std::string size_limit = "PRAGMA journal_size_limit = " + std::to_string(kLogSizeLimitBytes);
  if (const int limit = sqlite3_exec(connection->db, size_limit.c_str(), nullptr, nullptr, nullptr); limit != SQLITE_OK) {
    return std::unexpected(failure(connection->db, limit));
  }
  // In place of SQLite's own hook, which a pragma `wal_autocheckpoint` would put back.
  sqlite3_wal_hook(connection->db, &copy_log_after_commit, connection.get());
  return Database(std::move(connection));
}

Result<void> Database::exec(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  // SQLite needs zero-terminated text, hence the copy. It stops at the first statement that fails,
  // and earlier ones stay in effect unless a transaction around them is rolled back.
  const int code = sqlite3_exec(connection_->db, text.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return {};
  std::string detail = message != nullptr ? message : sqlite3_errstr(code);
  sqlite3_free(message);
  return std::unexpected(Error::database(std::move(detail), sqlite3_extended_errcode(connection_->db)));
}

Result<Statement> Database::prepare(std::string_view sql) {
  auto found = connection_->statements.find(sql);
  if (found != connection_->statements.end() && !found->second.lent) {
    found->second.lent = true;
    return Statement(connection_.get(), found->second.statement, &found->second);
  }
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  // True only when this SQL has no entry yet. If its entry is lent, as when a row loop prepares
  // the same SQL again, the new statement stays out of the map and is finalized on release.
  const bool keep = found == connection_->statements.end();
  const int code = sqlite3_prepare_v3(connection_->db, sql.data(), static_cast<int>(sql.size()),
                                      keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement, &tail);
  if (code != SQLITE_OK) return std::unexpected(failure(connection_->db, code));
  // Empty text or a lone comment compiles without error but yields no statement.
  if (statement == nullptr) return std::unexpected(Error::database("the SQL text holds no statement"));
  if (holds_another_statement(connection_->db, tail, sql.data() + sql.size())) {
    sqlite3_finalize(statement);
    return std::unexpected(Error::database("the SQL text holds more than one statement"));
  }
  if (!keep) return Statement(connection_.get(), statement, nullptr);
  // Added only after the checks above, so refused SQL is never kept, and already marked as lent to
  // this caller.
  auto [inserted, unused] = connection_->statements.emplace(std::string(sql), CachedStatement{statement, true});
  return Statement(connection_.get(), statement, &inserted->second);
}

std::int64_t Database::changes() const { return sqlite3_changes64(connection_->db); }
std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(connection_->db); }
bool Database::in_transaction() const { return sqlite3_get_autocommit(connection_->db) == 0; }
void Database::release_page_cache() { (void)sqlite3_db_release_memory(connection_->db); }
sqlite3* Database::handle() const { return connection_->db; }

// ---- Transaction ----

const std::shared_ptr<WriteTurnQueue>& Database::write_turns() {
  if (!connection_->turns_looked_up) {
    const char* file = sqlite3_db_filename(connection_->db, "main");
    connection_->turns = write_turn_queue(file != nullptr ? file : "");
    connection_->turns_looked_up = true;
  }
  return connection_->turns;
}

Result<Transaction> Transaction::begin(Database& database) {
  // Taken before the lock, so that writers of this process queue here instead of retrying against
  // SQLite's file lock. The two waits add up: with 5000 ms each, a begin may take about 10
  // seconds. If BEGIN fails, `turn` ends with this scope.
  WriteTurn turn = WriteTurn::take(database.write_turns(), std::chrono::milliseconds(kBusyTimeoutMs));
  CORVANITE_TRY(database.exec("BEGIN IMMEDIATE"));
  return Transaction(database, std::move(turn));
}

Transaction::~Transaction() {
  // SQLite rolls back by itself after some errors, such as a full disk, and another ROLLBACK would
  // then fail. The turn is a member, so it outlives this body and the rollback runs before it is
  // given back.
  if (open_ && database_->in_transaction()) {
    (void)database_->exec("ROLLBACK");  // a failed rollback leaves nothing more to do
  }
}

Result<void> Transaction::commit() {
  // Cleared before COMMIT, so the destructor does nothing whatever the outcome; a failed commit is
  // rolled back below.
  open_ = false;
  Connection& connection = *database_->connection_;
  connection.committing = true;
  auto committed = database_->exec("COMMIT");
  connection.committing = false;
  // The commit's error is the one reported; a failed rollback leaves nothing more to do.
  if (!committed && database_->in_transaction()) (void)database_->exec("ROLLBACK");
  // Given back only after COMMIT or ROLLBACK has run, so that the next writer does not start while
  // this one still holds the lock.
  turn_.release();
  // The copy the commit asked for, which the next writer need not wait for.
  if (std::exchange(connection.log_copy_due, false)) copy_log_into_file(connection.db, connection.log_was_large);
  return committed;
}

}  // namespace corvanite
