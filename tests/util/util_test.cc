// The small utilities the stores are built on: ids, the clock, text, JSON, gzip.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "util/clock.h"
#include "util/gzip.h"
#include "util/json_view.h"
#include "util/text.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

TEST(Uuid, RandomVersionFourLowerCaseHyphenated) {
  // The third group opens with the version, 4. The fourth opens with 8, 9, a or b because the
  // variant fixes its top two bits at binary 10.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_uuid();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // The set drops repeats, so a size of 100 means that no id came twice.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Clock, MillisecondsSinceTheEpoch) {
  const std::int64_t now = now_millis();
  EXPECT_GT(now, 1'600'000'000'000);  // after 2020
  // The upper bound falls near the end of 2099. Together the bounds catch a wrong unit: seconds
  // would fall far below the lower one, microseconds far above this one.
  EXPECT_LT(now, 4'100'000'000'000);
}

TEST(Text, SplitsTrimmedNonEmptyLines) {
  std::vector<std::string> lines;
  // The carriage return goes with the trimming, the line of two spaces is dropped because it trims
  // to nothing, and the last line counts without a line feed.
  for_each_trimmed_line(" a \r\n\n  \nb\nc ", [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(JsonView, AcceptsExactlyOneValue) {
  // One document serves all the parses below, so each must replace what the one before it left.
  JsonDocument document;
  for (const char* good : {"5", "-0.5e+3", "\"\\u00e9\\ud83d\\ude00\"", "[]", "{}", " {\"a\":[1,{\"b\":null}]} ",
                           "true", "[1e3,0,-1]"}) {
    EXPECT_TRUE(document.parse(good)) << good;
  }
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1,}", "01", "1.", "- 1", "\"\\x\"",
                          "\"tab\there\"", "{\"a\" 1}", "[1] [2]", "tru", "nul", "{'a':1}", "\"\xC0\x80\"",
                          "\"open", "+1", "NaN"}) {
    EXPECT_FALSE(document.parse(bad)) << bad;
    // A refused text leaves no root, not even the one from the last good parse.
    EXPECT_FALSE(document.root());
  }
  // Half a character, as the agent may write it, reads as U+FFFD.
  for (const char* half : {"\"\\ud800\"", "\"\\udc00\""}) {
    ASSERT_TRUE(document.parse(half)) << half;
    EXPECT_EQ(document.root().string(), "\xEF\xBF\xBD") << half;
  }
}

TEST(JsonView, RefusesNestingDeeperThanTheLimit) {
  JsonDocument document;
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 127 nested arrays are the deepest accepted and 128 are refused. The 100,000 case must also
  // come back as an ordinary refusal instead of exhausting the stack.
  EXPECT_TRUE(document.parse(nested(127)));
  EXPECT_FALSE(document.parse(nested(128)));
  EXPECT_FALSE(document.parse(nested(100'000)));
}

TEST(JsonView, ReadsMembersStringsAndCounts) {
  JsonDocument document;
  ASSERT_TRUE(document.parse(
      R"({"k":"first","n":{"deep":[1,2]},"k":"last","s":"a\"b\n\u00e9","big":18446744073709551615,)"
      R"("over":18446744073709551616,"neg":-1,"frac":1.0,"list":["x",{"t":"y"},3]})"));
  const JsonView root = document.root();
  EXPECT_EQ(root.member("k").string(), "last") << "the last of repeated keys";
  EXPECT_EQ(root.member("s").string(), "a\"b\n\u00e9");
  // This is 2^64 - 1, the largest value that fits. One more yields nothing instead of wrapping to
  // 0, and 1.0 is refused although it is a whole number.
  EXPECT_EQ(root.member("big").as_u64(), 18446744073709551615ULL);
  EXPECT_EQ(root.member("over").as_u64(), std::nullopt);
  EXPECT_EQ(root.member("neg").as_u64(), std::nullopt);
  EXPECT_EQ(root.member("frac").as_u64(), std::nullopt);
  EXPECT_EQ(root.member("k").as_u64(), std::nullopt);
  EXPECT_FALSE(root.member("missing"));
  EXPECT_FALSE(root.member("n").member("deep").member("x")) << "members of a non-object are absent";
  EXPECT_TRUE(root.member("n").member("deep").is_array());
  std::vector<std::string> kinds;
  root.member("list").for_each_element([&](const JsonView& element) {
    // "x" is taken as a string, the object falls through to its member t and gives "y", and 3 has
    // neither, so it ends as "?".
    kinds.push_back(element.string().value_or(element.member("t").string().value_or("?")));
  });
  EXPECT_EQ(kinds, (std::vector<std::string>{"x", "y", "?"}));
}

TEST(Gzip, RoundTripsAndRefusesDamage) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  const auto compressed = gzip_compress(text);
  ASSERT_TRUE(compressed);
  // Stops the test before the indexing below, which needs the first two bytes and the sixth from
  // the end to exist.
  ASSERT_GT(compressed->size(), 10u);
  // 0x1f 0x8b is the signature that opens a gzip stream.
  EXPECT_EQ(static_cast<unsigned char>((*compressed)[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>((*compressed)[1]), 0x8b);
  EXPECT_EQ(gzip_decompress(*compressed), text);
  // Empty text still compresses to a real stream that yields "", whereas empty input further down
  // is no stream at all and yields nullopt.
  EXPECT_EQ(gzip_decompress(*gzip_compress("")), "");
  EXPECT_EQ(gzip_decompress(compressed->substr(0, compressed->size() / 2)), std::nullopt);
  EXPECT_EQ(gzip_decompress("not gzip at all"), std::nullopt);
  EXPECT_EQ(gzip_decompress(""), std::nullopt);
  std::string flipped = *compressed;
  // A gzip stream ends with four bytes of CRC and four of length, so this is the third CRC byte.
  // The compressed data stays intact, and only comparing the checksum reveals the damage.
  flipped[flipped.size() - 6] ^= 0x55;  // the CRC
  EXPECT_EQ(gzip_decompress(flipped), std::nullopt);
}

}  // namespace
}  // namespace corvanite
