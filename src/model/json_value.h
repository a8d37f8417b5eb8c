// The buffered JSON value: what the event payload reader holds of a payload
// before it knows its variant. Unlike a sorted tree it keeps object members in
// the order they stood in the text, duplicates included, and keeps the kind of
// each number (non-negative integer, negative integer, floating point; "-0" is
// floating point). A plain value; const access is safe from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvanite {

struct JsonMember;

class JsonValue {
 public:
  // In the order of the alternatives below.
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
  using Array = std::vector<JsonValue>;
  using Object = std::vector<JsonMember>;

  JsonValue() = default;

  Kind kind() const { return static_cast<Kind>(data_.index()); }

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  // Mutable access lets a reader move strings and lists out of a buffer it owns.
  std::string& as_string() { return std::get<std::string>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  void set_null() { data_ = std::monostate{}; }
  void set_bool(bool value) { data_ = value; }
  void set_unsigned(std::uint64_t value) { data_ = value; }
  void set_negative(std::int64_t value) { data_ = value; }
  void set_float(double value) { data_ = value; }
  std::string& set_string() { return data_.emplace<std::string>(); }
  Array& set_array() { return data_.emplace<Array>(); }
  Object& set_object() { return data_.emplace<Object>(); }

  bool operator==(const JsonValue&) const;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

struct JsonMember {
  std::string key;
  JsonValue value;
  bool operator==(const JsonMember&) const = default;
};

inline bool JsonValue::operator==(const JsonValue& other) const { return data_ == other.data_; }

}  // namespace corvanite
