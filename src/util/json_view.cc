/*
 * Turns one JSON text into a flat list of nodes in the order the values start, each holding
 * offsets into the text and the index of the node after its subtree, so that a lookup can jump
 * over whole containers. The parse runs as a loop over what may come next, with the open
 * containers on an explicit stack in place of recursion. Strings are checked during the parse but
 * unescaped when asked for. A view is a document pointer and a node index, so another parse of
 * that document makes earlier views meaningless.
 */
#include "util/json_view.h"

#include <cstring>
#include <limits>

#include "util/json_depth.h"
#include "util/surrogate_escapes.h"
#include "util/text.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when any of the eight bytes of `v` ends a plain run inside a string: a
// quote, a backslash, a control character or a byte outside ASCII.
inline bool has_string_special(std::uint64_t v) {
  // Subtracting 1 sets the high bit of a zero byte, and ~x drops bytes that had it set already. A
  // borrow can wrongly mark a byte above a true match, which does no harm since the answer is for
  // the whole block.
  const auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighBits; };
  const std::uint64_t quote = has_zero(v ^ (kOnes * '"'));
  const std::uint64_t backslash = has_zero(v ^ (kOnes * '\\'));
  const std::uint64_t control = (v - kOnes * 0x20) & ~v & kHighBits;
  return (quote | backslash | control | (v & kHighBits)) != 0;
}

inline bool is_plain_string_byte(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

inline const char* skip_white_space(const char* p, const char* end) {
  while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Writes one to four bytes, the lead byte first; U+20AC takes the third branch and becomes E2 82
// AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool literal_at(const char*& p, const char* end, std::string_view word) {
  if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return false;
  p += word.size();
  return true;
}

}  // namespace

// A next of index + 1 is right for a value with nothing inside; for a container it holds until
// close() sets it. Offsets count from text_, which parse() therefore sets first.
void JsonDocument::add_node(JsonKind kind, bool flag, const char* begin, const char* end) {
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(Node{kind, flag, index + 1, static_cast<std::uint32_t>(begin - text_.data()),
                        static_cast<std::uint32_t>(end - text_.data())});
}

// p is at the opening quote; on success it is after the closing one.
bool JsonDocument::scan_string(const char*& p, const char* end) {
  const char* begin = ++p;
  bool escaped = false;
  for (;;) {
    while (end - p >= 8) {
      std::uint64_t block;
      // Copied because p may be unaligned. A block with a special byte is left to the byte loop
      // below, which finds where it is.
      std::memcpy(&block, p, 8);
      if (has_string_special(block)) break;
      p += 8;
    }
    while (p != end && is_plain_string_byte(static_cast<unsigned char>(*p))) ++p;
    if (p == end) return false;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c >= 0x80) {
      const Utf8Step step = utf8_step(reinterpret_cast<const unsigned char*>(p),
                                      reinterpret_cast<const unsigned char*>(end));
      if (!step.valid) return false;
      p += step.length;
      continue;
    }
    // A backslash.
    escaped = true;
    if (++p == end) return false;
    switch (*p) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
        ++p;
        break;
      case 'u': {
        const int unit = read_hex4(p + 1, end);
        if (unit < 0) return false;
        p += 5;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate alone
        if (unit >= 0xD800 && unit <= 0xDBFF) {               // must be followed by a low one
          if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return false;
          const int low = read_hex4(p + 2, end);
          // A failed read is negative, so the lower bound refuses it too.
          if (low < 0xDC00 || low > 0xDFFF) return false;
          p += 6;
        }
        break;
      }
      default:
        return false;
    }
  }
  add_node(JsonKind::String, escaped, begin, p);
  ++p;
  return true;
}

bool JsonDocument::scan_number(const char*& p, const char* end) {
  const char* begin = p;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end) return false;
  // A leading zero stands alone: for 012 the number ends after the 0, and parse() then refuses the
  // 1.
  if (*p == '0') {
    ++p;
  } else if (is_digit(*p)) {
    while (p != end && is_digit(*p)) ++p;
  } else {
    return false;
  }
  bool integer = true;
  if (p != end && *p == '.') {
    integer = false;
    if (++p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    integer = false;
    if (++p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return false;
    while (p != end && is_digit(*p)) ++p;
  }
  // The flag lets as_u64() read digits without looking for a sign, point or exponent: set for 42,
  // clear for -1, 2.0 and 1e3.
  add_node(JsonKind::Number, integer && !negative, begin, p);
  return true;
}

bool JsonDocument::parse(std::string_view text) {
  nodes_.clear();
  open_.clear();
  // Half a character, as the agent may write it, reads as U+FFFD instead of
  // failing the whole line.
  if (auto repaired = replace_lone_surrogate_escapes(text)) {
    // The offsets must refer to the repaired copy, so text moves to it before text_ is set.
    repaired_ = std::move(*repaired);
    text = repaired_;
  }
  text_ = text;
  // Offsets are 32 bits wide. Each node takes up at least one character, so node indexes fit as
  // well.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) return false;

  enum class Expect { Value, KeyOrClose, Key, ElementOrClose, AfterValue };
  const char* p = text.data();
  const char* const end = p + text.size();
  Expect expect = Expect::Value;
  const auto fail = [this] {
    nodes_.clear();
    return false;
  };
  // Called with p just past the closing bracket. For [1,2] the array is node 0 and its elements
  // are 1 and 2, so its next becomes 3.
  const auto close = [&] {
    Node& container = nodes_[open_.back()];
    container.next = static_cast<std::uint32_t>(nodes_.size());
    container.end = static_cast<std::uint32_t>(p - text_.data());
    open_.pop_back();
  };

  for (;;) {
    p = skip_white_space(p, end);
    switch (expect) {
      case Expect::Value: {
        if (p == end) return fail();
        const char c = *p;
        if (c == '{' || c == '[') {
          // open_ holds 127 containers when level 128 would open.
          if (open_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) return fail();
          // Noted before add_node(), while the size is still the index the container will get.
          open_.push_back(static_cast<std::uint32_t>(nodes_.size()));
          add_node(c == '{' ? JsonKind::Object : JsonKind::Array, false, p, p);
          ++p;
          expect = c == '{' ? Expect::KeyOrClose : Expect::ElementOrClose;
          continue;
        }
        const char* start = p;
        bool ok;
        if (c == '"') {
          ok = scan_string(p, end);
        } else if (c == 't') {
          ok = literal_at(p, end, "true");
          if (ok) add_node(JsonKind::True, false, start, p);
        } else if (c == 'f') {
          ok = literal_at(p, end, "false");
          if (ok) add_node(JsonKind::False, false, start, p);
        } else if (c == 'n') {
          ok = literal_at(p, end, "null");
          if (ok) add_node(JsonKind::Null, false, start, p);
        } else {
          ok = scan_number(p, end);
        }
        if (!ok) return fail();
        expect = Expect::AfterValue;
        continue;
      }
      // Reached just after the opening brace. A comma leads to Key instead, so {} passes and a
      // comma before the closing brace fails.
      case Expect::KeyOrClose:
        if (p != end && *p == '}') {
          ++p;
          close();
          expect = Expect::AfterValue;
          continue;
        }
        [[fallthrough]];
      case Expect::Key:
        if (p == end || *p != '"' || !scan_string(p, end)) return fail();
        p = skip_white_space(p, end);
        if (p == end || *p != ':') return fail();
        ++p;
        expect = Expect::Value;
        continue;
      case Expect::ElementOrClose:
        if (p != end && *p == ']') {
          ++p;
          close();
          expect = Expect::AfterValue;
        } else {
          // Nothing is taken here, so Value looks at the same character again.
          expect = Expect::Value;
        }
        continue;
      case Expect::AfterValue: {
        // The outermost value has ended and white space is skipped, so anything left, such as the
        // second value in 1 2, fails.
        if (open_.empty()) return p == end ? true : fail();
        if (p == end) return fail();
        const bool in_object = nodes_[open_.back()].kind == JsonKind::Object;
        if (*p == ',') {
          ++p;
          expect = in_object ? Expect::Key : Expect::Value;
          continue;
        }
        if (*p != (in_object ? '}' : ']')) return fail();
        ++p;
        close();
        continue;
      }
    }
  }
}

bool JsonDocument::key_equals(std::uint32_t key_index, std::string_view key) const {
  const Node& node = nodes_[key_index];
  // A key without escapes is compared in place, which spares an allocation for each such key
  // passed.
  if (!node.flag) return text_.substr(node.begin, node.end - node.begin) == key;
  return unescape(node) == key;
}

std::string JsonDocument::unescape(const Node& node) const {
  const std::string_view raw = text_.substr(node.begin, node.end - node.begin);
  if (!node.flag) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    const char code = raw[++i];
    switch (code) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // The parse checked the digits and the surrogate pairs.
        char32_t unit = static_cast<char32_t>(read_hex4(raw.data() + i + 1, raw.data() + raw.size()));
        // i stands on the u; four more puts it on the last digit, and the loop steps past it.
        i += 4;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const auto low = static_cast<char32_t>(read_hex4(raw.data() + i + 3, raw.data() + raw.size()));
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
          // U+1F600.
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        append_utf8(out, unit);
        break;
      }
      default: out += code; break;  // '"', '\\' and '/'
    }
  }
  return out;
}

std::optional<JsonKind> JsonView::kind() const {
  if (!present()) return std::nullopt;
  return document_->nodes_[index_].kind;
}

JsonView JsonView::member(std::string_view key) const {
  if (!is_object()) return {};
  const auto& nodes = document_->nodes_;
  JsonView found;
  // Inside an object a key node is followed by its value, whose next is the following key. The
  // walk goes on after a match, so the last of repeated keys wins.
  for (std::uint32_t child = index_ + 1; child < nodes[index_].next;) {
    const std::uint32_t value = child + 1;
    if (document_->key_equals(child, key)) found = JsonView(document_, value);
    child = nodes[value].next;
  }
  return found;
}

std::optional<std::string> JsonView::string() const {
  if (!is_string()) return std::nullopt;
  return document_->unescape(document_->nodes_[index_]);
}

std::optional<std::uint64_t> JsonView::as_u64() const {
  if (kind() != JsonKind::Number) return std::nullopt;
  const auto& node = document_->nodes_[index_];
  if (!node.flag) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint32_t i = node.begin; i < node.end; ++i) {
    const auto digit = static_cast<std::uint64_t>(document_->text_[i] - '0');
    // Tested before multiplying, which could wrap around. With 1844674407370955161 read, a next
    // digit of 5 gives the largest value and passes, while 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace corvanite
