// The one error type of the stores and of the command handlers built on them.
// Its display text is all that leaves the back end: the front end shows it as the
// failed command's error, background work writes it into its warning lines.
#pragma once

#include <expected>
#include <string>
#include <string_view>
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
  static StoreError serialization(std::string detail) { return {Kind::Serialization, std::move(detail)}; }
  static StoreError data_dir() { return {Kind::DataDir, {}}; }
  static StoreError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  static StoreError project_not_found(std::string id) { return {Kind::ProjectNotFound, std::move(id)}; }
  static StoreError task_not_found(std::string id) { return {Kind::TaskNotFound, std::move(id)}; }
  static StoreError label_not_found(std::string id) { return {Kind::LabelNotFound, std::move(id)}; }
  static StoreError invalid_project_key(std::string key) { return {Kind::InvalidProjectKey, std::move(key)}; }
  static StoreError other(std::string message) { return {Kind::Other, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The payload: SQLite's message, the JSON reader's message, the id asked for, ...
  const std::string& detail() const { return detail_; }
  // The display text the user sees.
  std::string message() const;

  bool operator==(const StoreError&) const = default;

 private:
  Kind kind_;
  std::string detail_;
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
