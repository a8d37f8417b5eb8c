// Small text helpers over UTF-8: trimming Unicode white space and splitting on a
// separator. Bytes that may not be UTF-8 go through sanitize_utf8 (util/utf8.h) first.
// All functions are pure and safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

// The text without leading and trailing characters of the Unicode White_Space
// property. The text must be valid UTF-8 (see sanitize_utf8).
std::string_view trim_white_space(std::string_view text);

// The pieces between separators, in order, leaving out empty pieces: how PATH,
// NUL-separated listings and the like are read.
std::vector<std::string_view> split_non_empty(std::string_view text, char separator);

}  // namespace corvanite
