// Text as child programs and the file system hand it over: bytes that should be
// UTF-8 but need not be. Decoding replaces every invalid sequence with U+FFFD so
// that what reaches JSON, messages and the page is always valid UTF-8.
// All functions are pure and safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanite {

// The bytes with every maximal invalid subsequence replaced by U+FFFD (one
// replacement per maximal subpart, the usual lossy decoding).
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The text without leading and trailing characters of the Unicode White_Space
// property. The text must be valid UTF-8 (see to_valid_utf8).
std::string_view trim_white_space(std::string_view text);

// The pieces between separators, in order, leaving out empty pieces: how PATH,
// NUL-separated listings and the like are read.
std::vector<std::string_view> split_non_empty(std::string_view text, char separator);

}  // namespace corvanite
