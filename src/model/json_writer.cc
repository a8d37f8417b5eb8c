/*
 * Builds JSON text by appending to one string, in a single pass. The writer keeps a stack with one
 * byte per open container, which decides where commas, line breaks and indentation go. A key
 * writes the separator for its whole member and sets a flag, which the following value consumes so
 * that no second comma appears. Strings go through one escaping loop that copies plain stretches
 * whole. write_value walks a parsed tree and makes the same calls a caller would make by hand,
 * recursing into containers.
 */
#include "model/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "model/json_number.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// What each byte needs inside a JSON string: 0 copied as is, 1 escaped, 2 the
// start of a multi-byte (or invalid) UTF-8 sequence.
constexpr std::array<std::uint8_t, 256> kStringByteClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = 1;
  table['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
  return table;
}();

// Whether any of eight bytes (read as one word) is more than copied: below 0x20, a
// quotation mark, a backslash, or 0x80 and above. A flag may also fall on a byte after
// one that is flagged rightly, which the byte loop then takes as it is.
bool any_byte_escaped_or_wide(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto any_zero = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  // Taking 0x20 from a byte below it sets the high bit: 0x1F gives 0xFF, while 'A' (0x41) gives
  // 0x21. The ~bytes term drops bytes that had the high bit already.
  const std::uint64_t below_space = (bytes - kOnes * 0x20) & ~bytes & kHighs;
  // XOR turns a matching byte into zero, which any_zero then finds: 0x22 ^ 0x22 is 0, and 0 - 1
  // borrows into the high bit.
  return ((bytes & kHighs) | below_space | any_zero(bytes ^ (kOnes * '"')) | any_zero(bytes ^ (kOnes * '\\'))) != 0;
}

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

template <class Int>
void append_integer(std::string& out, Int number) {
  // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20 characters,
  // so to_chars cannot run out of room and its error code is not looked at.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  const auto end = p + text.size();
  auto run = p;  // start of the bytes that are copied unchanged
  while (p < end) {
    // Plain text is copied a word at a time.
    if (end - p >= 8) {
      std::uint64_t word;
      // memcpy because p may stand at an address not aligned for a 64-bit read.
      std::memcpy(&word, p, sizeof word);
      if (!any_byte_escaped_or_wide(word)) {
        p += sizeof word;
        continue;
      }
    }
    // A flagged word is worked off byte by byte, and the word test is tried again after each step.
    const std::uint8_t kind = kStringByteClass[*p];
    if (kind == 0) {
      ++p;
      continue;
    }
    if (kind == 2) {
      const Utf8Step step = utf8_step(p, end);
      if (step.valid) {
        p += step.length;
        continue;
      }
      // The pending run must go out before the replacement, or the text would change order; run
      // then restarts after the bad bytes.
      out.append(reinterpret_cast<const char*>(run), p - run);
      out += kReplacementCharacter;
      p += step.length;
      run = p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), p - run);
    append_escape(out, *p);
    run = ++p;
  }
  // Text with nothing to escape is copied here in one append; empty text leaves just the two
  // quotes.
  out.append(reinterpret_cast<const char*>(run), end - run);
  out += '"';
}

// Needs an open container, since it reads the top of the stack. The indentation counts that
// container too: members of the outermost one get 2 spaces, those one level deeper get 4.
void JsonWriter::separate() {
  char& nonempty = nonempty_.back();
  if (nonempty) out_ += ',';
  nonempty = 1;
  if (layout_ == Layout::Pretty) {
    out_ += '\n';
    out_.append(2 * nonempty_.size(), ' ');
  }
}

// After a key the comma is already written, so only the flag is cleared. With no container open,
// the value is the document itself and gets no separator.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
  } else if (!nonempty_.empty()) {
    separate();
  }
}

void JsonWriter::open(char bracket) {
  // Must come before the push, so that the comma and indentation are those of the parent
  // container.
  before_value();
  out_ += bracket;
  nonempty_ += '\0';
}

void JsonWriter::close(char bracket) {
  const bool nonempty = nonempty_.back();
  // Popped before indenting, so the closing bracket lines up with the line that opened the
  // container.
  nonempty_.pop_back();
  if (nonempty && layout_ == Layout::Pretty) {
    out_ += '\n';
    out_.append(2 * nonempty_.size(), ' ');
  }
  out_ += bracket;
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::string_value(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::int_value(std::int64_t number) {
  before_value();
  append_integer(out_, number);
}

void JsonWriter::uint_value(std::uint64_t number) {
  before_value();
  append_integer(out_, number);
}

void JsonWriter::double_value(double number) {
  before_value();
  append_json_double(out_, number);
}

void JsonWriter::bool_value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
}

void JsonWriter::null_value() {
  before_value();
  out_ += "null";
}

// The text is not checked, so the caller must pass exactly one complete JSON value.
void JsonWriter::raw_value(std::string_view json) {
  before_value();
  out_ += json;
}

void JsonWriter::optional_string_field(std::string_view name, const std::optional<std::string>& text) {
  key(name);
  if (text) {
    string_value(*text);
  } else {
    null_value();
  }
}

void write_value(JsonWriter& writer, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object:
      writer.begin_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        writer.key(it.key());
        write_value(writer, it.value());
      }
      writer.end_object();
      return;
    case Type::array:
      writer.begin_array();
      for (const auto& element : value) write_value(writer, element);
      writer.end_array();
      return;
    case Type::string:
      writer.string_value(value.get_ref<const std::string&>());
      return;
    case Type::boolean:
      writer.bool_value(value.get<bool>());
      return;
    case Type::number_integer:
      writer.int_value(value.get<std::int64_t>());
      return;
    // Kept apart from signed numbers because values above 9223372036854775807 do not fit
    // std::int64_t.
    case Type::number_unsigned:
      writer.uint_value(value.get<std::uint64_t>());
      return;
    case Type::number_float:
      writer.double_value(value.get<double>());
      return;
    case Type::null:
    case Type::binary:
    case Type::discarded:
      writer.null_value();
      return;
  }
}

}  // namespace corvanite
