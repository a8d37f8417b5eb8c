// A fast validating reader for one JSON text that builds no value tree: parsing
// checks the whole text against the JSON grammar (strings must be UTF-8 with valid
// escapes) and records where each value lies, so that a few members of large
// machine-written lines (the agent's transcripts) can be read cheaply.
// A JsonDocument is used by one thread at a time; it can be reused for many texts,
// and the text must outlive the values read from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

enum class JsonKind : std::uint8_t { Null, False, True, Number, String, Array, Object };

class JsonDocument;

// One value of a parsed document, or an absent value (a missing member, an element
// past the end). Every accessor of an absent value answers "absent" or none.
class JsonView {
 public:
  JsonView() = default;

  bool present() const { return document_ != nullptr; }
  explicit operator bool() const { return present(); }
  std::optional<JsonKind> kind() const;
  bool is_object() const { return kind() == JsonKind::Object; }
  bool is_array() const { return kind() == JsonKind::Array; }
  bool is_string() const { return kind() == JsonKind::String; }

  // The member of an object with that key (the last one when a key repeats);
  // absent for a missing key or a value that is not an object.
  JsonView member(std::string_view key) const;
  // The text of a string, unescaped; none for any other value.
  std::optional<std::string> string() const;
  // A number written as a non-negative integer that fits in 64 bits; none for any
  // other value (negative, fractional or exponent forms, too large, not a number).
  std::optional<std::uint64_t> as_u64() const;

  // Calls fn(JsonView) for each element of an array (nothing for other values).
  template <typename Fn>
  void for_each_element(Fn&& fn) const;

 private:
  friend class JsonDocument;
  JsonView(const JsonDocument* document, std::uint32_t index) : document_(document), index_(index) {}
  const JsonDocument* document_ = nullptr;
  std::uint32_t index_ = 0;
};

class JsonDocument {
 public:
  // Parses `text` as exactly one JSON value, with JSON white space allowed around
  // it and nesting at most kJsonMaxDepth deep. False when the text is anything
  // else; the document is then empty. A lone UTF-16 surrogate escape reads as
  // U+FFFD (the document then reads its own repaired copy of the text).
  bool parse(std::string_view text);
  // The top-level value; absent when the last parse failed.
  JsonView root() const { return nodes_.empty() ? JsonView() : JsonView(this, 0); }

 private:
  friend class JsonView;
  struct Node {
    JsonKind kind;
    bool flag;           // string: holds an escape; number: a non-negative integer literal
    std::uint32_t next;  // index of the first node after this value and everything inside it
    std::uint32_t begin;  // string: the first character inside the quotes
    std::uint32_t end;    // string: the closing quote
  };

  bool scan_string(const char*& p, const char* end);
  bool scan_number(const char*& p, const char* end);
  void add_node(JsonKind kind, bool flag, const char* begin, const char* end);
  bool key_equals(std::uint32_t key_index, std::string_view key) const;
  std::string unescape(const Node& node) const;

  std::string_view text_;
  std::string repaired_;  // the text with lone surrogate escapes replaced, when it had any
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> open_;  // the containers being parsed, innermost last
};

template <typename Fn>
void JsonView::for_each_element(Fn&& fn) const {
  if (!is_array()) return;
  const auto& nodes = document_->nodes_;
  for (std::uint32_t child = index_ + 1; child < nodes[index_].next; child = nodes[child].next) {
    fn(JsonView(document_, child));
  }
}

}  // namespace corvanite
