// The reading error of the model's JSON readers and the fixed texts its messages
// are made of. Those texts reach users word for word (store and argument errors),
// so every reader composes them here. Plain values, safe to share between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanite {

// Where a text reader stopped: the line (from 1) and the byte column within it,
// pointing at or just after the character the reader stopped on.
struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const JsonPosition&) const = default;
};

// A reading error. Text reading gives it a position; buffered reading (event
// payload fields) and value reading (command arguments) do not, nor does a refusal
// of a value past its declared bound, which is no fault of the text's form.
struct JsonError {
  std::string message;
  std::optional<JsonPosition> position;
  bool over_bound = false;  // a value past its bound (model/content_bounds.h), read whole

  // The text shown to the user: the message, followed by " at line L column C"
  // when the error has a position.
  std::string display() const;
  bool operator==(const JsonError&) const = default;
};

// The message templates of reading errors.
namespace json_message {
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// `accepted` in declared order; an empty list gives "..., there are no variants".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> accepted);
std::string invalid_type(std::string_view found, std::string_view expecting);
std::string invalid_value(std::string_view found, std::string_view expecting);
std::string invalid_length(std::size_t count, std::string_view expecting);
// "N elements" / "1 element": the tail of the array-form and surplus texts.
std::string element_count(std::size_t count);
}  // namespace json_message

// Descriptions of what a reader found instead of what it expected.
namespace json_found {
inline constexpr std::string_view kNull = "null";
inline constexpr std::string_view kSequence = "sequence";
inline constexpr std::string_view kMap = "map";
std::string boolean(bool value);
std::string unsigned_integer(std::uint64_t value);
std::string signed_integer(std::int64_t value);
std::string floating(double value);
// The string between double quotes, escaped for display.
std::string string(std::string_view value);
}  // namespace json_found

}  // namespace corvanite
