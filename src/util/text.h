// Small text helpers shared by the stores and the commands: UTF-8 checking,
// trimming by the Unicode White_Space property, and splitting text into lines.
// All are pure functions, safe from any thread.
#pragma once

#include <string_view>
#include <type_traits>

namespace corvanite {

// Length of the well-formed UTF-8 character that starts at text[i] (1 to 4), or 0
// when the bytes there are malformed or cut short.
std::size_t utf8_char_length(std::string_view text, std::size_t i);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `text` without leading and trailing characters that have the Unicode
// White_Space property. Malformed UTF-8 bytes are never taken for white space.
std::string_view trim_whitespace(std::string_view text);

// Calls fn(line) for every line of `text` that is not empty after trimming: the
// text is split at line feeds (a carriage return before one is white space) and
// each piece is trimmed. Stops early when fn returns false.
template <typename Fn>
void for_each_trimmed_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_whitespace(text.substr(start, end - start));
    if (!line.empty()) {
      if constexpr (std::is_same_v<decltype(fn(line)), bool>) {
        if (!fn(line)) return;
      } else {
        fn(line);
      }
    }
    start = end + 1;
  }
}

}  // namespace corvanite
