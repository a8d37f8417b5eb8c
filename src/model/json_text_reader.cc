/*
 * Checks and decodes one JSON text in a single forward pass, moving one cursor that all the read
 * methods share. parse_value looks at the next byte and hands over to the string, number or
 * literal scanner, or calls itself through read_array and read_object for what is nested. A null
 * target makes the same code check without storing, so skipping and buffering accept the same
 * texts. Callers peek before they read a token, because the scanners take its first byte as given.
 * The first failure ends the read, and its position is worked out only then.
 */
#include "model/json_text_reader.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// Room made up front in buffered arrays and objects, which saves the first
// few regrowths of the typical payload's lists.
constexpr std::size_t kBufferedReserve = 8;

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that a string may hold as they are: printable ASCII but the quote and
// the backslash. Everything else is looked at one by one.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> table{};
  // 0x7F is in the table too, since JSON forbids only the bytes below 0x20 to stand unescaped.
  for (int c = 0x20; c < 0x80; ++c) table[c] = true;
  table['"'] = false;
  table['\\'] = false;
  return table;
}();

// Skips the plain bytes of a string eight at a time: it stops at the first word
// that holds a quote, a backslash, a control character or a non-ASCII byte.
const char* skip_plain_words(const char* p, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  // XOR turns a matching byte into zero, and subtracting one from a zero byte sets its high bit. A
  // borrow can mark a byte above a real match as well, but never a word without a match, which is
  // enough for a yes or no answer.
  const auto has_byte = [](std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighBits;
  };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // The same trick with 0x20 in place of one: a byte below 0x20 borrows and gets its high bit
    // set, while ~word leaves out bytes that had it already.
    const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHighBits;
    if ((word & kHighBits) | control | has_byte(word, '"') | has_byte(word, '\\')) break;
    p += 8;
  }
  return p;
}

// Whether a number that the double parser found out of range is too large (as
// opposed to too small, which reads as zero): the decimal exponent of its first
// significant digit is not negative.
bool is_too_large(const char* p, const char* end) {
  if (*p == '-') ++p;
  long magnitude = 0;
  bool found = false;
  long integer_digits = 0;
  for (; p < end && is_digit(*p); ++p, ++integer_digits) {
    if (!found && *p != '0') {
      found = true;
      magnitude = -integer_digits;  // completed with the count below
    }
  }
  // With "0123" the first significant digit has one digit before it, so -1 + 4 - 1 gives 2, the
  // exponent of 1.23e2.
  if (found) magnitude += integer_digits - 1;
  if (p < end && *p == '.') {
    ++p;
    for (long i = 0; p < end && is_digit(*p); ++p, ++i) {
      if (!found && *p != '0') {
        found = true;
        magnitude = -(i + 1);
      }
    }
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long exponent = 0;
    for (; p < end && is_digit(*p); ++p) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude >= 0;
}

}  // namespace

std::string describe_number(const JsonNumber& number) {
  switch (number.kind) {
    case JsonNumber::Kind::Unsigned: return json_found::unsigned_integer(number.unsigned_value);
    case JsonNumber::Kind::Negative: return json_found::signed_integer(number.negative_value);
    case JsonNumber::Kind::Float: break;
  }
  return json_found::floating(number.float_value);
}

// Counts lines from the start of the text, a cost paid only on failure. The column is the number
// of bytes, not characters, between the line's start and `stop`. In "[1,]" the refused bracket is
// at offset 3, so error_at_next passes offset 4 and the column is 4.
JsonError JsonTextReader::error_at(const char* stop, std::string message) const {
  JsonPosition position;
  const char* line_start = begin_;
  for (const char* p = begin_; p < stop; ++p) {
    if (*p == '\n') {
      ++position.line;
      line_start = p + 1;
    }
  }
  position.column = static_cast<std::size_t>(stop - line_start);
  return JsonError{std::move(message), position};
}

JsonStatus JsonTextReader::enter() {
  // Tested before the bracket is consumed, so the error points at the bracket that goes too deep.
  // This also bounds the recursion of parse_value, which passes through here for each nested
  // container.
  if (depth_ >= kMaxDepth) return std::unexpected(error_at_next("recursion limit exceeded"));
  ++depth_;
  ++cur_;
  return {};
}

// Nothing after the word is examined: "nullx" reads as null and leaves the "x" for the next call
// to refuse.
JsonStatus JsonTextReader::read_literal(std::string_view word) {
  for (const char expected : word) {
    if (cur_ == end_) return std::unexpected(error("EOF while parsing a value"));
    if (*cur_ != expected) return std::unexpected(error_at_next("expected ident"));
    ++cur_;
  }
  return {};
}

// Walks the JSON number grammar first, gathering the integer on the way, and turns to the double
// parser only when the integer forms do not fit. The cursor must not be at the end, as the first
// byte is read without a test.
std::expected<JsonNumber, JsonError> JsonTextReader::read_number() {
  const char* const start = cur_;
  const bool negative = *cur_ == '-';
  if (negative) ++cur_;
  if (cur_ == end_ || !is_digit(*cur_)) return std::unexpected(error_at_next("invalid number"));

  std::uint64_t magnitude = 0;
  bool is_float = false;  // also set when the integer does not fit 64 bits
  if (*cur_ == '0') {
    ++cur_;
    // A leading zero must stand alone, so "01" is refused at its second digit.
    if (cur_ < end_ && is_digit(*cur_)) return std::unexpected(error_at_next("invalid number"));
  } else {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (; cur_ < end_ && is_digit(*cur_); ++cur_) {
      const unsigned digit = *cur_ - '0';
      // Tests for overflow before multiplying. With 1844674407370955161 gathered so far, a next
      // digit 5 still fits the unsigned maximum, but 6 does not. From then on the digits are only
      // passed over, and the double is parsed from the text itself.
      if (magnitude > (kMax - digit) / 10) {
        is_float = true;
      } else if (!is_float) {
        magnitude = magnitude * 10 + digit;
      }
    }
  }
  // Fraction and exponent each need at least one digit.
  const auto digits_after = [&]() -> JsonStatus {
    if (cur_ == end_) return std::unexpected(error("EOF while parsing a value"));
    if (!is_digit(*cur_)) return std::unexpected(error_at_next("invalid number"));
    while (cur_ < end_ && is_digit(*cur_)) ++cur_;
    return {};
  };
  if (cur_ < end_ && *cur_ == '.') {
    ++cur_;
    if (auto digits = digits_after(); !digits) return std::unexpected(digits.error());
    is_float = true;
  }
  if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) {
    ++cur_;
    if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
    if (auto digits = digits_after(); !digits) return std::unexpected(digits.error());
    is_float = true;
  }

  JsonNumber number;
  constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
  if (!is_float && !negative) {
    number.unsigned_value = magnitude;
    return number;
  }
  // Zero is left out so that "-0" becomes a double and keeps its sign. The limit is 2^63 because
  // the negative range reaches one further than the positive one.
  if (!is_float && magnitude != 0 && magnitude <= kMostNegative) {
    number.kind = JsonNumber::Kind::Negative;
    // Negating while still unsigned avoids signed overflow for -9223372036854775808, whose
    // magnitude has no positive std::int64_t.
    number.negative_value = static_cast<std::int64_t>(0 - magnitude);
    return number;
  }
  // "-0", fractions, exponents and integers beyond both 64-bit ranges.
  number.kind = JsonNumber::Kind::Float;
  const auto parsed = std::from_chars(start, cur_, number.float_value);
  // The parser leaves its target unchanged when out of range, so the result is set here: "1e400"
  // is an error, while "-1e-400" becomes -0.0.
  if (parsed.ec == std::errc::result_out_of_range) {
    if (is_too_large(start, cur_)) return std::unexpected(error("number out of range"));
    number.float_value = negative ? -0.0 : 0.0;
  }
  return number;
}

// Bytes that need no decoding are not copied one by one: `run` marks where the pending stretch
// starts, and it is appended at the next backslash or at the closing quote. `out` is added to, not
// cleared, and may hold part of the string after an error.
JsonStatus JsonTextReader::scan_string(std::string* out) {
  ++cur_;  // the opening quote
  const char* run = cur_;
  while (true) {
    cur_ = skip_plain_words(cur_, end_);
    while (cur_ < end_ && kPlainStringByte[static_cast<unsigned char>(*cur_)]) ++cur_;
    if (cur_ == end_) return std::unexpected(error("EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(*cur_);
    if (c == '"') {
      if (out) out->append(run, cur_);
      ++cur_;
      return {};
    }
    if (c == '\\') {
      if (out) out->append(run, cur_);
      if (auto escape = scan_escape(out); !escape) return escape;
      // The next stretch starts behind the escape, otherwise its raw spelling would be copied
      // after the decoded character.
      run = cur_;
      continue;
    }
    if (c < 0x20) {
      return std::unexpected(error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // Only bytes from 0x80 up get here. A valid sequence is stepped over whole and stays in the
    // pending stretch.
    const Utf8Step step = utf8_step(reinterpret_cast<const unsigned char*>(cur_),
                                    reinterpret_cast<const unsigned char*>(end_));
    if (!step.valid) return std::unexpected(error_at_next("invalid UTF-8 in string"));
    cur_ += step.length;
  }
}

// Takes exactly four digits, so the unit is at most 0xFFFF; "00e9" builds up as 0, 0, 14, 233.
JsonStatus JsonTextReader::read_hex_unit(std::uint32_t& unit) {
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    if (cur_ == end_) return std::unexpected(error("EOF while parsing a string"));
    const int digit = hex_digit_value(*cur_);
    if (digit < 0) return std::unexpected(error_at_next("invalid escape"));
    unit = unit * 16 + static_cast<unsigned>(digit);
    ++cur_;
  }
  return {};
}

JsonStatus JsonTextReader::scan_escape(std::string* out) {
  ++cur_;  // the backslash
  if (cur_ == end_) return std::unexpected(error("EOF while parsing a string"));
  char decoded;
  // The letter is consumed before it is judged, which is why the default case reports with error()
  // and still includes that letter in the position.
  switch (*cur_++) {
    case '"': decoded = '"'; break;
    case '\\': decoded = '\\'; break;
    case '/': decoded = '/'; break;
    case 'b': decoded = '\b'; break;
    case 'f': decoded = '\f'; break;
    case 'n': decoded = '\n'; break;
    case 'r': decoded = '\r'; break;
    case 't': decoded = '\t'; break;
    case 'u': {
      std::uint32_t unit;
      if (auto hex = read_hex_unit(unit); !hex) return hex;
      const auto is_trailing = [](std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
      if (is_trailing(unit)) return std::unexpected(error("lone leading surrogate in hex escape"));
      char32_t code_point = unit;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A leading surrogate must be followed at once by a trailing one.
        for (const char expected : {'\\', 'u'}) {
          if (cur_ == end_) return std::unexpected(error("EOF while parsing a string"));
          if (*cur_ != expected) return std::unexpected(error_at_next("unexpected end of hex escape"));
          ++cur_;
        }
        std::uint32_t low;
        if (auto hex = read_hex_unit(low); !hex) return hex;
        if (!is_trailing(low)) return std::unexpected(error("lone leading surrogate in hex escape"));
        // Each surrogate carries ten bits. For D83D and DE00 this is 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      if (out) append_code_point(*out, code_point);
      return {};
    }
    default:
      return std::unexpected(error("invalid escape"));
  }
  if (out) *out += decoded;
  return {};
}

// `first` belongs to the caller, one per open object, and must start as true. The key is a view of
// key_, which a nested object overwrites, so a caller that needs it after reading the value has to
// copy it.
std::expected<bool, JsonError> JsonTextReader::next_member(bool& first, std::string_view& key) {
  int c = peek_token();
  if (c == -1) return std::unexpected(error("EOF while parsing an object"));
  if (c == '}') {
    ++cur_;
    leave();
    return false;
  }
  if (!first) {
    if (c != ',') return std::unexpected(error_at_next("expected `,` or `}`"));
    ++cur_;
    c = peek_token();
    // The closing brace was accepted above only without a comma before it, so "{}" passes and
    // `{"a":1,}` fails here.
    if (c == '}') return std::unexpected(error_at_next("trailing comma"));
  }
  first = false;
  if (c == -1) return std::unexpected(error("EOF while parsing a value"));
  if (c != '"') return std::unexpected(error_at_next("key must be a string"));
  key_.clear();
  if (auto scanned = scan_string(&key_); !scanned) return std::unexpected(scanned.error());
  key = key_;
  return true;
}

JsonStatus JsonTextReader::member_colon() {
  const int c = peek_token();
  if (c == ':') {
    ++cur_;
    return {};
  }
  if (c == -1) return std::unexpected(error("EOF while parsing an object"));
  return std::unexpected(error_at_next("expected `:`"));
}

// Only separators are handled here. In "[,1]" or in a text that ends after a comma this still
// returns true, and the element's own reader reports the error.
std::expected<bool, JsonError> JsonTextReader::next_element(bool& first) {
  int c = peek_token();
  if (c == -1) return std::unexpected(error("EOF while parsing a list"));
  if (c == ']') {
    ++cur_;
    leave();
    return false;
  }
  if (!first) {
    if (c != ',') return std::unexpected(error_at_next("expected `,` or `]`"));
    ++cur_;
    if (peek_token() == ']') return std::unexpected(error_at_next("trailing comma"));
  }
  first = false;
  return true;
}

JsonStatus JsonTextReader::end_array() {
  const int c = peek_token();
  if (c == ']') {
    ++cur_;
    leave();
    return {};
  }
  if (c == -1) return std::unexpected(error("EOF while parsing a list"));
  // Steps over the comma so that the error points at the surplus element: in "[1,2]", closed after
  // the 1, that is column 4.
  if (c == ',') {
    ++cur_;
    if (peek_token() == ']') return std::unexpected(error_at_next("trailing comma"));
  }
  return std::unexpected(error_at_next("trailing characters"));
}

// A target is set before its text is fully checked, so after an error `out` may be partly filled
// and should not be used.
JsonStatus JsonTextReader::parse_value(JsonValue* out) {
  switch (peek_token()) {
    case -1:
      return std::unexpected(error("EOF while parsing a value"));
    case '"':
      return scan_string(out ? &out->set_string() : nullptr);
    case 'n':
      if (out) out->set_null();
      return read_literal("null");
    case 't':
      if (out) out->set_bool(true);
      return read_literal("true");
    case 'f':
      if (out) out->set_bool(false);
      return read_literal("false");
    case '[': {
      JsonValue::Array* elements = out ? &out->set_array() : nullptr;
      if (elements) elements->reserve(kBufferedReserve);
      // The pointer to the new element stays valid during the nested call, because this array does
      // not grow again until that call has returned.
      return read_array([&] { return parse_value(elements ? &elements->emplace_back() : nullptr); });
    }
    case '{': {
      JsonValue::Object* members = out ? &out->set_object() : nullptr;
      if (members) members->reserve(kBufferedReserve);
      return read_object([&](std::string_view key) -> JsonStatus {
        // The key is copied before the value is read, since a nested object reuses its buffer.
        // Members are appended without a lookup, which keeps duplicates and order.
        JsonValue* value = members ? &members->emplace_back(JsonMember{std::string(key), {}}).value : nullptr;
        if (auto colon = member_colon(); !colon) return colon;
        return parse_value(value);
      });
    }
    default:
      break;
  }
  if (*cur_ != '-' && !is_digit(*cur_)) return std::unexpected(error_at_next("expected value"));
  auto number = read_number();
  if (!number) return std::unexpected(number.error());
  if (out) {
    switch (number->kind) {
      case JsonNumber::Kind::Unsigned: out->set_unsigned(number->unsigned_value); break;
      case JsonNumber::Kind::Negative: out->set_negative(number->negative_value); break;
      case JsonNumber::Kind::Float: out->set_float(number->float_value); break;
    }
  }
  return {};
}

// For `{"a":[1,2]},3` the count goes 1, 2, 1, 0 and the object's text is returned with the cursor
// on the comma. Bracket kinds are not compared, and depth_ is left alone.
std::expected<std::string_view, JsonError> JsonTextReader::take_value_text() {
  if (peek_token() == -1) return std::unexpected(error("EOF while parsing a value"));
  const char* const start = cur_;
  // Open brackets, counted rather than matched: the value is read again on its own.
  std::size_t open = 0;
  while (cur_ < end_) {
    const char c = *cur_;
    if (c == '"') {
      ++cur_;
      // Brackets inside a string must not be counted, so the string is passed over whole. A
      // backslash takes the next byte with it, so an escaped quote does not end the string; as the
      // very last byte it advances by one only, which keeps the cursor within the text.
      while (true) {
        cur_ = skip_plain_words(cur_, end_);
        while (cur_ < end_ && kPlainStringByte[static_cast<unsigned char>(*cur_)]) ++cur_;
        if (cur_ >= end_ || *cur_ == '"') break;
        // An escaped byte is passed over with its backslash; any other is looked at here only.
        cur_ += *cur_ == '\\' && end_ - cur_ > 1 ? 2 : 1;
      }
      if (cur_ >= end_) return std::unexpected(error("EOF while parsing a string"));
      ++cur_;
      if (open == 0) return std::string_view(start, static_cast<std::size_t>(cur_ - start));
      continue;
    }
    if (c == '{' || c == '[') {
      ++open;
    } else if (c == '}' || c == ']') {
      if (open == 0) break;  // the end of the container around a scalar
      ++cur_;
      if (--open == 0) return std::string_view(start, static_cast<std::size_t>(cur_ - start));
      continue;
    } else if (open == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\r' || c == '\t')) {
      break;
    }
    ++cur_;
  }
  // With no bracket open, running out of text is a normal end for a scalar such as "42".
  if (open > 0) return std::unexpected(error("EOF while parsing a value"));
  // Nothing was consumed, as when a comma or a closing bracket stands where the value should be.
  if (cur_ == start) return std::unexpected(error_at_next("expected value"));
  return std::string_view(start, static_cast<std::size_t>(cur_ - start));
}

// Scalars are consumed, so the error lies behind them. Arrays and objects are named from their
// opening bracket alone, which leaves the cursor on it and their contents unchecked.
JsonError JsonTextReader::invalid_type(std::string_view expecting) {
  std::string found;
  switch (peek_token()) {
    case -1:
      return error("EOF while parsing a value");
    case '"': {
      std::string text;
      if (auto scanned = read_string(text); !scanned) return scanned.error();
      found = json_found::string(text);
      break;
    }
    case 'n':
      if (auto literal = read_literal("null"); !literal) return literal.error();
      found = json_found::kNull;
      break;
    case 't':
    case 'f': {
      const bool value = *cur_ == 't';
      if (auto literal = read_literal(value ? "true" : "false"); !literal) return literal.error();
      found = json_found::boolean(value);
      break;
    }
    case '[':
      found = json_found::kSequence;
      break;
    case '{':
      found = json_found::kMap;
      break;
    default: {
      if (*cur_ != '-' && !is_digit(*cur_)) return error_at_next("expected value");
      auto number = read_number();
      if (!number) return number.error();
      found = describe_number(*number);
    }
  }
  return error(json_message::invalid_type(found, expecting));
}

}  // namespace corvanite
