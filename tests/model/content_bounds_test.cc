// Cutting a text to its bound: it then fits, ends with "…", and never splits a
// character, counted in characters or in bytes.
#include "model/content_bounds.h"

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(CutToBound, FitsEndsWithAnEllipsisAndKeepsWholeCharacters) {
  constexpr ContentBound kFiveCharacters{"name", 5};
  constexpr ContentBound kEightBytes{"name", 8, BoundUnit::Bytes};
  const struct {
    const ContentBound& bound;
    std::string text;
    std::string cut;
  } cases[] = {
      {kFiveCharacters, "abcde", "abcde"},
      {kFiveCharacters, "abcdef", "abcd…"},
      {kFiveCharacters, "ééééééé", "éééé…"},
      {kEightBytes, "abcdefgh", "abcdefgh"},
      {kEightBytes, "abcdefghi", "abcde…"},
      {kEightBytes, "abcdéfghi", "abcd…"},  // "é" would straddle the cut
  };
  for (const auto& c : cases) {
    const std::string cut = cut_to_bound(c.bound, c.text);
    EXPECT_EQ(cut, c.cut) << c.text;
    EXPECT_TRUE(within_bound(c.bound, cut)) << c.text;
  }
}

}  // namespace
}  // namespace corvanite
