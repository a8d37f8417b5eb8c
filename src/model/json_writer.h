// The one JSON text writer of the back end: compact text (no whitespace) or the
// pretty layout (two-space indentation, "key": value, "[]" and "{}" when empty),
// members in the order they are written. Strings are escaped the model's way and
// invalid UTF-8 is written as U+FFFD, so writing never fails.
// A writer belongs to one thread at a time; separate writers share nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace corvanite {

class JsonWriter {
 public:
  enum class Layout : std::uint8_t { Compact, Pretty };

  explicit JsonWriter(Layout layout = Layout::Compact) : layout_(layout) {}

  // Containers. Inside an object every value is preceded by key().
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  // Values: an array element, the value after key(), or the whole document.
  void string_value(std::string_view text);
  void int_value(std::int64_t number);
  void uint_value(std::uint64_t number);
  void double_value(double number);  // shortest round-trip form, 0 as 0.0
  void bool_value(bool flag);
  void null_value();
  // JSON text written elsewhere (for example a stored compact payload), copied as
  // it stands; in a pretty document it keeps its own layout.
  void raw_value(std::string_view json);

  // One member of the current object.
  void string_field(std::string_view name, std::string_view text) { key(name), string_value(text); }
  void int_field(std::string_view name, std::int64_t number) { key(name), int_value(number); }
  void uint_field(std::string_view name, std::uint64_t number) { key(name), uint_value(number); }
  void double_field(std::string_view name, double number) { key(name), double_value(number); }
  void bool_field(std::string_view name, bool flag) { key(name), bool_value(flag); }
  void null_field(std::string_view name) { key(name), null_value(); }
  // The string, or null when absent.
  void optional_string_field(std::string_view name, const std::optional<std::string>& text);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  void before_value();
  void separate();  // the comma and line break before a member or element
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  // One byte per open container: whether it holds a member or element yet.
  std::string nonempty_;
  bool after_key_ = false;
  Layout layout_;
};

// Appends `text` as a JSON string: quotes, \" \\ \b \t \n \f \r, \u00xx (lower-case
// hex) for the other control characters, everything else as UTF-8 unchanged.
void append_json_string(std::string& out, std::string_view text);

// Writes a parsed value tree; objects come out in the tree's (sorted) key order.
void write_value(JsonWriter& writer, const nlohmann::json& value);

}  // namespace corvanite
