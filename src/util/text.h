// Small text helpers over UTF-8: trimming Unicode white space and splitting on a
// separator. Bytes that may not be UTF-8 go through sanitize_utf8 (util/utf8.h) first.
// All functions are pure and safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvanite {

// The text without leading and trailing characters of the Unicode White_Space
// property. The text must be valid UTF-8 (see sanitize_utf8).
std::string_view trim_white_space(std::string_view text);

// The value of a hex digit (0-9, a-f, A-F); -1 for any other byte.
int hex_digit_value(char c);

// The value of the four hex digits at p (a JSON "\u" escape's); -1 when fewer than
// four bytes are left before `end` or they are not all hex digits.
int read_hex4(const char* p, const char* end);

// The text with the ASCII letters A to Z lower-cased and every other byte kept.
std::string to_ascii_lower(std::string_view text);

// A size in bytes as error texts name a bound: "64 MiB", "512 KiB", "100 bytes" (a
// size that is not a whole number of the larger unit is named in the smaller).
std::string byte_size_text(std::size_t bytes);

// The pieces between separators, in order, leaving out empty pieces: how PATH,
// NUL-separated listings and the like are read.
std::vector<std::string_view> split_non_empty(std::string_view text, char separator);

// The runs of characters between Unicode white space, in order: the words of a
// command line as a person reads them.
std::vector<std::string_view> split_white_space(std::string_view text);

// Calls fn(line) for every line of `text` that is not empty after trimming: the
// text is split at line feeds (a carriage return before one is white space) and
// each piece is trimmed. Stops early when fn returns false.
template <typename Fn>
void for_each_trimmed_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_white_space(text.substr(start, end - start));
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
