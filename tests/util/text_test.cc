/*
 * Checks the text helpers on raw bytes: repairing and validating UTF-8, trimming, and splitting at
 * a delimiter or at white space. One table drives both sanitize_utf8 and is_valid_utf8, so the two
 * have to agree on what is valid. The splitters return views of their input and drop empty pieces.
 */
#include "util/text.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace corvanite {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Utf8Text, InvalidSequencesBecomeOneReplacementPerMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = kFffd;
  // The count of replacements depends on how far a sequence could still be valid. \xE2\x82 is the
  // start of a real character, so both bytes share one; \xA0 may not follow \xED, so a surrogate's
  // three bytes get one each.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                            // truncated at the end
      {"\xE2\x82" "x", r + "x"},              // truncated three-byte form is one subpart
      {"\xC0\xAF", r + r},                    // overlong lead is never valid
      {"\xED\xA0\x80", r + r + r},            // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},    // above U+10FFFF
      {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_utf8(c.bytes), c.text) << c.bytes;
    // Bytes are valid exactly when the repair leaves them unchanged.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.bytes;
  }
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"  a b \n", "a b"},
      {"\t\r\n\v\f", ""},
      {"\xC2\xA0x\xE3\x80\x80", "x"},            // no-break space, ideographic space
      {"\xE2\x80\xA8x\xC2\x85", "x"},            // line separator, next line
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not
      {"\xC3\xA9 ", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Utf8Text, SplitLeavesOutEmptyPieces) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_non_empty("/a::/b:", ':'), (Pieces{"/a", "/b"}));
  EXPECT_EQ(split_non_empty(":::", ':'), Pieces{});
  // The length is given because a view built from the literal alone would end at its first NUL.
  // The spaces stay, since only the delimiter splits and nothing is trimmed.
  EXPECT_EQ(split_non_empty(std::string_view(" x\0\0y \0", 7), '\0'), (Pieces{" x", "y "}));
}

TEST(Utf8Text, WordsAreSplitAtUnicodeWhiteSpace) {
  using Words = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space("  git\u3000log\t-5 \r\n"), (Words{"git", "log", "-5"}));
  EXPECT_EQ(split_white_space(" \u00a0 "), Words{});
  // The literal is split after \xff because b is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(split_white_space("a\xff" "b c"), (Words{"a\xff" "b", "c"}));  // invalid bytes stay in their word
}

}  // namespace
}  // namespace corvanite
