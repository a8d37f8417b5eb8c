/*
 * Checks how error text is held to a bounded size: kept whole up to kErrorTextBytes, otherwise
 * reduced to its start and end around a note of the bytes dropped. error_text takes the text at
 * once, while ErrorTextIntake gathers it through add, with add_unread for a rest that was never
 * read. Both routes must give the same text, whatever the piece size.
 */
#include "util/error_text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.h"

namespace corvanite {
namespace {

constexpr std::size_t kHalf = kErrorTextBytes / 2;

TEST(ErrorTextTest, AShortTextIsKeptWholeAndTrimmed) {
  EXPECT_EQ(error_text("  fatal: not a git repository\n"), "fatal: not a git repository");
  // A text of exactly kErrorTextBytes is still whole; the cut begins one byte later.
  EXPECT_EQ(error_text(std::string(kErrorTextBytes, 'x')), std::string(kErrorTextBytes, 'x'));
  EXPECT_EQ(error_text("bad \xFF byte"), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(error_text(""), "");
}

TEST(ErrorTextTest, ALongTextKeepsItsStartAndEndAndSaysHowMuchLayBetween) {
  // The a's and c's together fill the limit exactly, so the bytes left out are the 4,800,000 b's
  // and nothing else.
  const std::string text = std::string(kHalf, 'a') + std::string(4'800'000, 'b') + std::string(kHalf, 'c');
  EXPECT_EQ(error_text(text), std::string(kHalf, 'a') + "\u2026 (4,800,000 bytes left out) \u2026" + std::string(kHalf, 'c'));

  // The same text taken in pieces of any size.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, kHalf, std::size_t{1} << 20}) {
    ErrorTextIntake intake;
    const std::string_view all = text;
    for (std::size_t at = 0; at < all.size(); at += piece) intake.add(all.substr(at, piece));
    EXPECT_TRUE(intake.cut());
    EXPECT_EQ(intake.text(), error_text(text)) << piece;
  }
}

TEST(ErrorTextTest, ACutNeverSplitsACharacter) {
  // Three-byte characters that do not line up with either half's edge.
  const std::string euro = "\xE2\x82\xAC";
  // The leading x puts the three-byte characters at offsets 1, 4, 7 and so on, and the closing y
  // shifts them as counted from the end.
  std::string text = "x";
  while (text.size() < 3 * kErrorTextBytes) text += euro;
  text += "y";
  const std::string cut = error_text(text);
  EXPECT_TRUE(is_valid_utf8(cut));
  EXPECT_EQ(cut.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character where the cut fell";
  // The 64 bytes beyond the limit leave room for the note between the halves.
  EXPECT_LE(cut.size(), kErrorTextBytes + 64);
  EXPECT_TRUE(cut.ends_with(euro + "y"));
}

TEST(ErrorTextTest, AStartWhoseRestWasNotReadSaysSo) {
  struct Case {
    std::string start;
    std::optional<std::uint64_t> unread;
    std::string text;
  };
  const Case cases[] = {
      {"Internal error", 31'457'280, "Internal error\u2026 (31,457,280 bytes left out)"},
      {"Internal error", std::nullopt, "Internal error\u2026 (the rest left out)"},
      {"Internal error", 0, "Internal error"},
      // The character the unread rest would have finished goes with it.
      {"caf\xC3", 10, "caf\u2026 (11 bytes left out)"},
  };
  for (const Case& c : cases) {
    ErrorTextIntake intake;
    intake.add(c.start);
    intake.add_unread(c.unread);
    EXPECT_EQ(intake.text(), c.text);
    // An unknown rest counts as cut, because nullopt compares unequal to 0. Only a rest known to
    // be empty leaves cut() false.
    EXPECT_EQ(intake.cut(), c.unread != std::uint64_t{0});
  }
}

}  // namespace
}  // namespace corvanite
