// The one error type of the stores and of the command handlers built on them.
// Its display text is all that leaves the back end: the front end shows it as the
// failed command's error, background work writes it into its warning lines.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace corvanite {

class StoreError {
 public:
  // In declared order; the display text of each is fixed (see message()).
  enum class Kind {
    Database,           // "database error: {}"
    Serialization,      // "serialization error: {}"
    DataDir,            // "could not resolve the Corvanite data directory"
    Io,                 // "io error: {}"
    ProjectNotFound,    // "project not found: {}"
    TaskNotFound,       // "task not found: {}"
    LabelNotFound,      // "label not found: {}"
    InvalidProjectKey,  // "invalid project key: {}"
    Other,              // "{}"
  };

  StoreError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static StoreError database(std::string detail) { return {Kind::Database, std::move(detail)}; }
  // A failure reported by SQLite, with its extended result code.
  static StoreError database(std::string detail, int sqlite_code) {
    StoreError error{Kind::Database, std::move(detail)};
    error.sqlite_code_ = sqlite_code;
    return error;
  }
  static StoreError serialization(std::string detail) { return {Kind::Serialization, std::move(detail)}; }
  static StoreError data_dir() { return {Kind::DataDir, {}}; }
  static StoreError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  // The operating system's description of a file error, as in "Permission denied (os error 13)".
  static StoreError io(const std::error_code& code);
  static StoreError io_errno(int errno_value) { return io(std::error_code(errno_value, std::generic_category())); }
  static StoreError project_not_found(std::string id) { return {Kind::ProjectNotFound, std::move(id)}; }
  static StoreError task_not_found(std::string id) { return {Kind::TaskNotFound, std::move(id)}; }
  static StoreError label_not_found(std::string id) { return {Kind::LabelNotFound, std::move(id)}; }
  static StoreError invalid_project_key(std::string key) { return {Kind::InvalidProjectKey, std::move(key)}; }
  static StoreError other(std::string message) { return {Kind::Other, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The payload: SQLite's message, the JSON reader's message, the id asked for, ...
  const std::string& detail() const { return detail_; }
  // SQLite's extended result code for a Database error that SQLite reported; 0 for
  // failures the database layer detected itself and for every other kind.
  int sqlite_code() const { return sqlite_code_; }
  // The display text the user sees.
  std::string message() const;

  // Errors are equal when they show the same text; the result code is not compared.
  bool operator==(const StoreError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

 private:
  Kind kind_;
  std::string detail_;
  int sqlite_code_ = 0;
};

// The display text of an error (the same as error.message()).
std::string store_error_message(const StoreError& error);

template <typename T>
using StoreResult = std::expected<T, StoreError>;

}  // namespace corvanite

// Early return for std::expected values: evaluates `expr`; on failure returns its
// error from the enclosing function, otherwise yields the value (or nothing for void).
#define CORVANITE_TRY(expr)                                           \
  ({                                                                  \
    auto&& corvanite_try_result_ = (expr);                            \
    if (!corvanite_try_result_) {                                     \
      return std::unexpected(std::move(corvanite_try_result_).error()); \
    }                                                                 \
    std::move(corvanite_try_result_).value();                        \
  })
