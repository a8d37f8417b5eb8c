#include "util/surrogate_escapes.h"

#include <gtest/gtest.h>

namespace corvanite {
namespace {

TEST(SurrogateEscapes, OnlyLoneHalvesInsideStringsBecomeTheReplacementCharacter) {
  const struct {
    const char* text;
    std::optional<std::string> repaired;
  } cases[] = {
      {R"({"a":"plain"})", std::nullopt},
      {R"({"a":"\ud83d\ude00 pair"})", std::nullopt},
      {R"({"a":"\u00e9 \"q\" \\ud800"})", std::nullopt},  // an escaped backslash, then text
      {R"({"a":"x\ud800y"})", R"({"a":"x\ufffdy"})"},
      {R"({"a":"\uDC00"})", R"({"a":"\ufffd"})"},
      {R"({"a":"\ud800\ud800\udc00"})", R"({"a":"\ufffd\ud800\udc00"})"},
      {R"({"a":"end\ud800"})", R"({"a":"end\ufffd"})"},
      {R"({"\ud800":"\ud800\n"})", R"({"\ufffd":"\ufffd\n"})"},
      {R"({"a":"\ud8"})", std::nullopt},  // a broken escape is left for the reader to refuse
  };
  for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogate_escapes(c.text), c.repaired) << c.text;
}

}  // namespace
}  // namespace corvanite
