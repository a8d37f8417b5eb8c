/*
 * Composes the wording of JSON reading errors and renders an error together with its position. A
 * reader describes what it met through json_found, passes that text with its expectation to a
 * json_message template, and stores the result in a JsonError. Strings, duplicate keys and unknown
 * names taken from input are shortened on the way, while the other arguments are inserted as
 * given.
 */
#include "model/json_error.h"

#include <charconv>

#include "model/json_number.h"
#include "util/error_text.h"
#include "util/utf8.h"

namespace corvanite {

std::string JsonError::display() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " +
         std::to_string(position->column);
}

namespace {

// A piece of the text read, quoted in a message: a key, a variant's name or a string
// from outside can be as long as its text, and a message is shown whole, so a long
// one is cut as every error text from outside is.
std::string quoted(std::string_view piece) {
  // A piece of exactly kErrorTextBytes is still kept whole.
  return piece.size() > kErrorTextBytes ? error_text(piece) : std::string(piece);
}

}  // namespace

namespace json_message {

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + quoted(key) + "`";
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> accepted) {
  std::string text = "unknown variant `" + quoted(name) + "`, ";
  if (accepted.empty()) return text + "there are no variants";
  text += "expected ";
  // One name gives "expected `a`", two give "expected `a` or `b`", three give "expected one of
  // `a`, `b`, `c`".
  if (accepted.size() >= 3) text += "one of ";
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i > 0) text += accepted.size() == 2 ? " or " : ", ";
    text += '`';
    text += accepted[i];
    text += '`';
  }
  return text;
}

std::string invalid_type(std::string_view found, std::string_view expecting) {
  // found is not shortened here, so input text must already have passed through json_found.
  return "invalid type: " + std::string(found) + ", expected " + std::string(expecting);
}

std::string invalid_value(std::string_view found, std::string_view expecting) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expecting);
}

std::string invalid_length(std::size_t count, std::string_view expecting) {
  return "invalid length " + std::to_string(count) + ", expected " + std::string(expecting);
}

std::string element_count(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace json_message

namespace json_found {

std::string boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string unsigned_integer(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string signed_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string floating(double value) { return "floating point `" + format_float_plain(value) + "`"; }

std::string string(std::string_view value) {
  std::string text = "string \"";
  // Cutting comes before escaping, so an escape is never split, and sanitising after the cut
  // leaves the loop valid UTF-8.
  const std::string clean = sanitize_utf8(quoted(value));
  for (const char ch : clean) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the control character
    // test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      case '\0': text += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[4];
          const auto end = std::to_chars(hex, hex + sizeof hex, c, 16).ptr;
          text += "\\u{";
          text.append(hex, end);
          text += '}';
        } else {
          // Bytes of multibyte characters pass through one by one, unchanged.
          text += ch;
        }
    }
  }
  text += '"';
  return text;
}

}  // namespace json_found

}  // namespace corvanite
