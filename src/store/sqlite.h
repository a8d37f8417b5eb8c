// A thin RAII layer over SQLite's C API for the registry and the project stores:
// a connection that keeps its prepared statements, statements bound by index with
// typed column reads, and an immediate transaction that rolls back unless committed.
// Nothing here throws; every failure is a Error of the Database kind.
//
// A Database and the Statements it lends are used by one thread at a time (the
// connection is opened without SQLite's own mutex). Several connections to one file,
// in any threads, are fine: SQLite's file locks and the busy time-out order them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "store/write_turns.h"
#include "util/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvanite {

// How long a statement waits for a lock that another connection holds.
inline constexpr int kBusyTimeoutMs = 5000;

enum class OpenMode {
  ReadWriteCreate,  // read-write, creating the file when it is missing
  ReadWrite,        // read-write, the file must exist
  ReadOnly,
};

namespace sqlite_detail {
struct Connection;
struct CachedStatement;
}  // namespace sqlite_detail

// A text that SQLite reads where it stands instead of copying it (large values, many
// rows): it must stay alive and unchanged until the parameter is bound again or the
// Statement goes away.
struct UnownedText {
  std::string_view text;
};

// One prepared statement, lent by Database::prepare. Parameters are bound by their
// 1-based index (?1, ?2, ...), columns are read by their 0-based index. When the
// Statement goes away it is reset and its bindings cleared, and a kept statement
// returns to its connection for the next prepare of the same SQL. A Statement must
// not outlive the Database that lent it.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view value);  // copied by SQLite
  Result<void> bind(int index, std::nullptr_t);          // NULL
  Result<void> bind(int index, UnownedText value);       // not copied
  Result<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Result<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  template <typename T>
    requires std::is_integral_v<T>
  Result<void> bind(int index, T value) {
    return bind(index, static_cast<std::int64_t>(value));
  }
  template <typename T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, nullptr);
    return bind(index, *value);
  }

  // Binds the arguments to ?1, ?2, ... in order; fails when their number differs
  // from the statement's parameter count.
  template <typename... Args>
  Result<void> bind_all(const Args&... args) {
    CORVANITE_TRY(check_parameter_count(static_cast<int>(sizeof...(Args))));
    int index = 0;
    Result<void> result;
    ((result ? (void)(result = bind(++index, args)) : void()), ...);
    return result;
  }

  // Advances to the next row: true when a row is ready, false when the statement
  // has run to its end.
  Result<bool> step();
  // Runs the statement to its end, skipping any rows.
  Result<void> run();
  // Calls fn(*this) for every remaining row; fn returns Result<void>, and its
  // first failure ends the walk and is returned.
  template <typename Fn>
  Result<void> for_each_row(Fn&& fn) {
    for (;;) {
      const bool has_row = CORVANITE_TRY(step());
      if (!has_row) return {};
      CORVANITE_TRY(fn(*this));
    }
  }
  // Ends the current run (releasing its read lock) and keeps the bindings.
  void reset();

  // Typed column reads of the current row. NULL or a value of another type is a
  // Database error naming the column; the optional forms read NULL as none.
  Result<std::int64_t> column_int64(int column) const;
  Result<double> column_double(int column) const;  // an integer is widened
  Result<std::string> column_text(int column) const;
  // Valid until the next step, reset or read of this column in another form.
  Result<std::string_view> column_text_view(int column) const;
  Result<std::optional<std::int64_t>> column_optional_int64(int column) const;
  Result<std::optional<std::string>> column_optional_text(int column) const;
  bool column_is_null(int column) const;
  int column_count() const;

 private:
  friend class Database;
  Statement(sqlite_detail::Connection* connection, sqlite3_stmt* statement, sqlite_detail::CachedStatement* cached)
      : connection_(connection), statement_(statement), cached_(cached) {}
  Result<void> check_parameter_count(int count) const;
  Result<void> check_bind(int code) const;
  Result<void> check_column_type(int column, int expected_type, const char* expected_name) const;
  void release();

  sqlite_detail::Connection* connection_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
  sqlite_detail::CachedStatement* cached_ = nullptr;  // null: finalized on release
};

// One open connection. Opening sets extended result codes and the busy time-out of
// kBusyTimeoutMs; prepared statements are kept by SQL text for the connection's
// life. Movable; closing happens when it goes away. Its write transactions take
// turns with the other connections of this process to the same file (write_turns.h).
class Database {
 public:
  static Result<Database> open(const std::filesystem::path& path, OpenMode mode = OpenMode::ReadWriteCreate);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // Runs one or more statements without parameters (a schema batch, a pragma).
  Result<void> exec(std::string_view sql);
  // Lends the prepared statement of `sql`, which must hold exactly one statement.
  // The statement is prepared once per connection and kept; when it is still lent
  // out (a nested use of the same SQL) a fresh one is prepared for this use.
  Result<Statement> prepare(std::string_view sql);
  // Prepares, binds the arguments to ?1, ?2, ... and runs `sql` to its end;
  // returns the number of rows it changed.
  template <typename... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
    Statement statement = CORVANITE_TRY(prepare(sql));
    CORVANITE_TRY(statement.bind_all(args...));
    CORVANITE_TRY(statement.run());
    return changes();
  }

  // Rows changed by the most recent INSERT, UPDATE or DELETE of this connection.
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // True while a transaction is open on this connection.
  bool in_transaction() const;
  // Frees the pages this connection holds in its page cache; the next reads fetch
  // them from the file again.
  void release_page_cache();
  // The raw handle, for what this layer does not wrap.
  sqlite3* handle() const;

 private:
  friend class Transaction;
  explicit Database(std::unique_ptr<sqlite_detail::Connection> connection);
  // The turns of this connection's file, looked up on first use.
  const std::shared_ptr<WriteTurnQueue>& write_turns();
  std::unique_ptr<sqlite_detail::Connection> connection_;
};

// A write transaction: waits for its file's turn in this process (at most the busy
// time-out), then begins with "BEGIN IMMEDIATE", so that the write lock is taken
// (waiting up to the busy time-out) before anything is read, and rolls back when it
// goes away uncommitted. Use the Database only through it while it is open.
class Transaction {
 public:
  static Result<Transaction> begin(Database& database);

  Transaction(Transaction&& other) noexcept
      : database_(other.database_), open_(other.open_), turn_(std::move(other.turn_)) {
    other.open_ = false;
  }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // Commits; a failed commit rolls back what is still open and returns the error.
  Result<void> commit();
  Database& database() const { return *database_; }
  // Whether another transaction of this process waits for the file: a long writer
  // commits at its next step that leaves the store whole, to let it in.
  bool others_waiting() const { return turn_.others_waiting(); }

 private:
  Transaction(Database& database, WriteTurn turn) : database_(&database), open_(true), turn_(std::move(turn)) {}
  Database* database_;
  bool open_;
  WriteTurn turn_;  // given back once the transaction has ended
};

}  // namespace corvanite
