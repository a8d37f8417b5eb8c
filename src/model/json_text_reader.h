// A cursor over one JSON text for the model's text readers. It reads tokens in
// place, without building a value tree, keeps the nesting limit of 127 levels
// over the whole document (skipped and buffered values included) and gives every
// error the line and column at which it stopped. One reader serves one read on
// one thread; readers share nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "model/json_error.h"
#include "model/json_value.h"
#include "util/json_depth.h"

namespace corvanite {

using JsonStatus = std::expected<void, JsonError>;

// A number as the text spelt it: a non-negative integer, a negative integer, or
// floating point (a fraction, an exponent, "-0", or outside both 64-bit ranges).
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
};

// "integer `5`", "integer `-1`" or "floating point `1.0`".
std::string describe_number(const JsonNumber& number);

class JsonTextReader {
 public:
  static constexpr int kMaxDepth = kJsonMaxDepth;

  explicit JsonTextReader(std::string_view text)
      : begin_(text.data()), cur_(text.data()), end_(text.data() + text.size()) {}

  // Skips whitespace and returns the next byte without consuming it, -1 at the end.
  int peek_token() {
    while (cur_ < end_ && (*cur_ == ' ' || *cur_ == '\n' || *cur_ == '\r' || *cur_ == '\t')) ++cur_;
    return cur_ < end_ ? static_cast<unsigned char>(*cur_) : -1;
  }

  // An error positioned after everything consumed so far, or including the next
  // byte (the one the reader stopped on).
  JsonError error(std::string message) const { return error_at(cur_, std::move(message)); }
  JsonError error_at_next(std::string message) const {
    return error_at(cur_ < end_ ? cur_ + 1 : cur_, std::move(message));
  }

  // Scalars; the cursor stands on the token's first byte (see peek_token).
  JsonStatus read_string(std::string& out) {
    out.clear();
    return scan_string(&out);
  }
  // The literal `word` ("null", "true" or "false") at the cursor.
  JsonStatus read_literal(std::string_view word);
  std::expected<JsonNumber, JsonError> read_number();

  // Containers. begin_* consume the opening bracket and take one nesting level;
  // the level is given back when the closing bracket is consumed.
  JsonStatus begin_object() { return enter(); }
  JsonStatus begin_array() { return enter(); }
  // The next member key of an open object, false once its "}" is consumed. The key
  // stays valid until the next key is read.
  std::expected<bool, JsonError> next_member(bool& first, std::string_view& key);
  JsonStatus member_colon();
  // Whether another element of an open array follows; false once "]" is consumed.
  std::expected<bool, JsonError> next_element(bool& first);
  // The array must close now: a further element is "trailing characters".
  JsonStatus end_array();

  // A whole object at the cursor: calls on_member(key) for each member, with the
  // cursor after the key; on_member reads the colon and the value and returns a
  // JsonStatus. Returns after the closing "}" or at the first error.
  template <class OnMember>
  JsonStatus read_object(OnMember&& on_member) {
    if (auto entered = begin_object(); !entered) return entered;
    bool first = true;
    std::string_view key;
    while (true) {
      auto more = next_member(first, key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      if (auto status = on_member(key); !status) return status;
    }
  }
  // A whole array at the cursor: calls on_element() to read each element.
  template <class OnElement>
  JsonStatus read_array(OnElement&& on_element) {
    if (auto entered = begin_array(); !entered) return entered;
    bool first = true;
    while (true) {
      auto more = next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      if (auto status = on_element(); !status) return status;
    }
  }

  // A whole value of any kind: checked and dropped, or kept as a buffered value.
  JsonStatus skip_value() { return parse_value(nullptr); }
  JsonStatus read_value(JsonValue& out) { return parse_value(&out); }
  // A place in the text to read again from: the cursor and the nesting there.
  struct Mark {
    const char* at;
    int depth;
  };
  Mark mark() const { return {cur_, depth_}; }
  void rewind(Mark mark) {
    cur_ = mark.at;
    depth_ = mark.depth;
  }

  // The text of the whole value at the cursor, found by its quotes and brackets alone
  // and consumed: what lies inside is not checked (UTF-8, escapes, numbers, nesting
  // depth), so that it can be read on its own, and one element of a list that does not
  // read spoils only itself. Fails only where the quotes and brackets give no end.
  std::expected<std::string_view, JsonError> take_value_text();

  // The invalid-type error for the value that stands next, which is read to be
  // described; syntax errors met on the way win.
  JsonError invalid_type(std::string_view expecting);

  // Only whitespace may follow the document's value.
  JsonStatus finish() {
    if (peek_token() != -1) return std::unexpected(error_at_next("trailing characters"));
    return {};
  }

 private:
  JsonError error_at(const char* stop, std::string message) const;
  JsonStatus enter();
  void leave() { --depth_; }
  JsonStatus scan_string(std::string* out);
  JsonStatus scan_escape(std::string* out);
  JsonStatus read_hex_unit(std::uint32_t& unit);
  JsonStatus parse_value(JsonValue* out);

  const char* begin_;
  const char* cur_;
  const char* end_;
  int depth_ = 0;
  std::string key_;  // the decoded text of the last member key
};

}  // namespace corvanite
