// Reading JSON from outside into a value tree: the tree of a good text, and the
// model reader's errors, the nesting limit among them, for every other text.
#include "model/json_parse.h"

#include <gtest/gtest.h>

#include "read_outcome.h"

namespace corvanite {
namespace {

using testing::outcome;

std::string nested_objects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

TEST(JsonParse, BuildsTheTreeOfOneValueAndRefusesAnythingElseWithTheReadersError) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(127, '[') + std::string(127, ']'), "ok"},
      {std::string(128, '[') + std::string(128, ']'), "recursion limit exceeded at line 1 column 128"},
      {nested_objects(127), "ok"},
      {nested_objects(128), "recursion limit exceeded at line 1 column 636"},
      {" \n{\"a\": [1, \"x\"]}\t", "ok"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[1,]", "trailing comma at line 1 column 4"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(outcome(parse_json_value(text)), expected) << text.substr(0, 40);
  }
  EXPECT_EQ(*parse_json_value(R"({"b": [1, -2.5, null], "a": "\u00e9"})"),
            nlohmann::json::parse(R"({"a": "é", "b": [1, -2.5, null]})"));
}

}  // namespace
}  // namespace corvanite
