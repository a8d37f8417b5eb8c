// The back end's one error type: the stores, git, the MCP tools and the command
// handlers return it, and the subsystems with errors of their own (JSON reading, the
// sync transport, the HTTP clients) convert into it where their results leave them.
// Its display text, message(), is all that leaves the back end: the front end shows
// it as the failed command's error, background work writes it into its warning lines.
// A plain value, safe to share between threads.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace corvanite {

class Error {
 public:
  // In declared order; the display text of each is fixed (see message()).
  enum class Kind {
    Database,           // "database error: {}"                                 (store)
    Serialization,      // "serialization error: {}"                            (store)
    DataDir,            // "could not resolve the Corvanite data directory"     (store)
    Io,                 // "io error: {}"    a file, process or system failure, wherever it happened
    ProjectNotFound,    // "project not found: {}"                              (store)
    TaskNotFound,       // "task not found: {}"                                 (store)
    LabelNotFound,      // "label not found: {}"                                (store)
    InvalidProjectKey,  // "invalid project key: {}"                            (store)
    Git,                // "{}"   a git command that failed, or a state git work refuses
    Mcp,                // "{}"   a tool call or approval the MCP server refuses
    Other,              // "{}"   any other refusal, its text as its author wrote it
  };

  Error(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  static Error database(std::string detail) { return {Kind::Database, std::move(detail)}; }
  // A failure reported by SQLite, with its extended result code.
  static Error database(std::string detail, int sqlite_code) {
    Error error{Kind::Database, std::move(detail)};
    error.sqlite_code_ = sqlite_code;
    return error;
  }
  static Error serialization(std::string detail) { return {Kind::Serialization, std::move(detail)}; }
  static Error data_dir() { return {Kind::DataDir, {}}; }
  static Error io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  // The operating system's description of a file error, as in "Permission denied (os error 13)".
  static Error io(const std::error_code& code);
  static Error io_errno(int errno_value) { return io(std::error_code(errno_value, std::generic_category())); }
  static Error project_not_found(std::string id) { return {Kind::ProjectNotFound, std::move(id)}; }
  static Error task_not_found(std::string id) { return {Kind::TaskNotFound, std::move(id)}; }
  static Error label_not_found(std::string id) { return {Kind::LabelNotFound, std::move(id)}; }
  static Error invalid_project_key(std::string key) { return {Kind::InvalidProjectKey, std::move(key)}; }
  static Error git(std::string message) { return {Kind::Git, std::move(message)}; }
  static Error mcp(std::string message) { return {Kind::Mcp, std::move(message)}; }
  static Error other(std::string message) { return {Kind::Other, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The payload: SQLite's message, the JSON reader's message, the id asked for, ...
  const std::string& detail() const { return detail_; }
  // SQLite's extended result code for a Database error that SQLite reported; 0 for
  // failures the database layer detected itself and for every other kind.
  int sqlite_code() const { return sqlite_code_; }
  // The display text the user sees.
  std::string message() const;

  // Errors are equal when they show the same text; the result code is not compared.
  bool operator==(const Error& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

 private:
  Kind kind_;
  std::string detail_;
  int sqlite_code_ = 0;
};

// The outcome of a step that can fail: its value, or the Error that stopped it. It is
// std::expected and adds one rule: a call whose Result is dropped unread makes the
// compiler warn, and the build makes that warning an error, so a failed step cannot
// be ignored by a call that forgets its result. Where a failure is of no consequence
// the call says so: `(void)step();` with a comment why.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Expected = std::expected<T, Error>;

 public:
  using Expected::Expected;

  // std::expected compares with a value through a template that takes any type, a
  // Result included, while its other comparisons need a Result turned into its base:
  // left alone, two Results, or a Result and an error, would be compared as values.
  // These three match a Result as it is and compare as std::expected does.
  template <std::same_as<Result> Left, std::same_as<Result> Right>
  friend bool operator==(const Left& left, const Right& right) {
    return static_cast<const Expected&>(left) == static_cast<const Expected&>(right);
  }
  template <std::same_as<Result> Self, typename G>
  friend bool operator==(const Self& result, const std::unexpected<G>& error) {
    return static_cast<const Expected&>(result) == error;
  }
  template <std::same_as<Result> Self, typename U>
    requires(!std::same_as<U, Result> && !std::same_as<U, Expected>)
  friend bool operator==(const Self& result, const U& value) {
    return static_cast<const Expected&>(result) == value;
  }
};

// Conversions into Error: each error type of a subsystem has one `to_error` beside it,
// found by argument-dependent lookup. A plain-text failure keeps its text unchanged.
inline Error to_error(Error error) { return error; }
inline Error to_error(std::string text) { return Error::other(std::move(text)); }

// A subsystem's result with its own error converted into Error.
template <typename T, typename E>
Result<T> to_result(std::expected<T, E> result) {
  if (!result) return std::unexpected(to_error(std::move(result).error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(result).value();
  }
}

}  // namespace corvanite

// Early return for std::expected values: evaluates `expr`; on failure returns its
// error from the enclosing function, otherwise yields the value (or nothing for void).
// The value is moved out, so `expr` is a call or an explicit std::move: a named
// variable is refused, since it would be left moved-from without a word.
#define CORVANITE_TRY(expr)                                                                                  \
  ({                                                                                                         \
    auto&& corvanite_try_result_ = (expr);                                                                   \
    static_assert(!std::is_lvalue_reference_v<decltype(corvanite_try_result_)>,                              \
                  "CORVANITE_TRY takes a call or std::move(name), not a named variable it would move from"); \
    if (!corvanite_try_result_) {                                                                            \
      return std::unexpected(std::move(corvanite_try_result_).error());                                      \
    }                                                                                                        \
    std::move(corvanite_try_result_).value();                                                                \
  })
