// UTF-8 checks and repair shared by the JSON reader, the JSON writers and every
// place that turns bytes from git or the file system into text.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvanite {

// The bytes written in place of invalid UTF-8: U+FFFD REPLACEMENT CHARACTER.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// One step over UTF-8 text: the length of the well-formed sequence starting at
// `p`, or, when it is ill-formed, the length of its maximal invalid prefix (at
// least 1), which is what one replacement character stands for. Needs p < end.
struct Utf8Step {
  std::size_t length;
  bool valid;
};
Utf8Step utf8_step(const unsigned char* p, const unsigned char* end);

bool is_valid_utf8(std::string_view text);

// Whether the byte continues a character begun before it (10xxxxxx): no character
// begins there, so a cut of the text must not fall before it.
inline bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Appends `text` with every ill-formed sequence replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view text);
std::string sanitize_utf8(std::string_view text);

// Appends one code point (at most U+10FFFF, not a surrogate) as UTF-8.
void append_code_point(std::string& out, char32_t code_point);

}  // namespace corvanite
