// The JSON rules shared by every record: the text reader's syntax errors and
// positions, the error templates, number and string rules, the nesting limit,
// and the writers' escaping and layouts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/actor.h"
#include "model/code_ref.h"
#include "model/event_payload.h"
#include "model/json_error.h"
#include "model/json_number.h"
#include "model/json_text_reader.h"
#include "model/json_writer.h"
#include "model/planning_message.h"
#include "model/task.h"
#include "util/error_text.h"
#include "util/utf8.h"
#include "read_outcome.h"

namespace corvanite {
namespace {

using testing::outcome;

// The text reader alone: one whole value, checked and dropped.
std::string read_any(std::string_view text) {
  JsonTextReader reader(text);
  JsonStatus status = reader.skip_value();
  // finish runs only after a good value, so the first error is the one shown. For "1 x" the value
  // 1 passes and finish then refuses the x at column 3.
  if (status) status = reader.finish();
  return status ? std::string("ok") : status.error().display();
}

// A depth of 2 gives `[[]]`. The opening brackets fill columns 1 to depth, so a refusal at level
// 128 is also at column 128. The depth must not be negative, as it becomes an unsigned length.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Names the entry point a table row goes through. The first four read text and report positions;
// Payload reads its fields from a buffer and CodeRefValue reads a value tree, and their errors in
// the table carry none.
enum class Reader { Any, Task, Actor, Planning, Payload, CodeRefValue };

std::string run(Reader reader, std::string_view input) {
  switch (reader) {
    case Reader::Any: return read_any(input);
    case Reader::Task: return outcome(read_task(input));
    case Reader::Actor: return outcome(read_actor(input));
    case Reader::Planning: return outcome(read_planning_messages(input));
    case Reader::Payload: return outcome(read_event_payload(input));
    // The input is first parsed by nlohmann::json, which throws on bad syntax, so rows for this
    // reader must be well-formed JSON. Its objects are kept sorted by key, which is why the row
    // with two wrong members reports the 2 of `path` and not the 1 of `repo`.
    case Reader::CodeRefValue: return outcome(code_ref_from_value(testing::parse_value(input)));
  }
  // Each enumerator returns above. A new one without a case would end here, and its rows would
  // fail with this text as their result.
  return "unreachable";
}

struct Conformance {
  Reader reader;
  std::string input;
  std::string display;
};

// One row per error text of the reader and per error template, with the
// description of every kind of value found.
TEST(JsonConventions, ConformanceTable) {
  // Columns count from 1 over the raw text, with escapes at their written length. A wrong scalar
  // is reported at its last character and a wrong array or object before its bracket: after the
  // nine characters `[{"role":`, null gives column 13 and `[]` column 9. An unfinished text gives
  // its last column, which is 0 when it is empty. For the skipped member, the 19 characters
  // `{"kind":"user","x":` come first and the object is itself level 1, so the 127th bracket is
  // level 128 at column 19 + 127 = 146.
  const Conformance table[] = {
      // Syntax of text reading.
      {Reader::Any, " \t\r\n[ 1 , { \"a\" : null } , -2.5e3 ]\n", "ok"},
      {Reader::Any, "1 x", "trailing characters at line 1 column 3"},
      {Reader::Any, R"({"a" 1})", "expected `:` at line 1 column 6"},
      {Reader::Any, "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {Reader::Any, R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {Reader::Any, "nul1", "expected ident at line 1 column 4"},
      {Reader::Any, "x", "expected value at line 1 column 1"},
      {Reader::Any, "{1:2}", "key must be a string at line 1 column 2"},
      {Reader::Any, "[1,]", "trailing comma at line 1 column 4"},
      {Reader::Any, R"({"a":1,})", "trailing comma at line 1 column 8"},
      {Reader::Any, "", "EOF while parsing a value at line 1 column 0"},
      {Reader::Any, "tru", "EOF while parsing a value at line 1 column 3"},
      {Reader::Any, "[1", "EOF while parsing a list at line 1 column 2"},
      {Reader::Any, R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {Reader::Any, R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {Reader::Any, "{\n  \"a\": 1,\n  x\n}", "key must be a string at line 3 column 3"},
      // Numbers.
      {Reader::Any, "1e400", "number out of range at line 1 column 5"},
      {Reader::Any, "1e-400", "ok"},
      {Reader::Any, "01", "invalid number at line 1 column 2"},
      {Reader::Any, "-x", "invalid number at line 1 column 2"},
      {Reader::Any, "1.e5", "invalid number at line 1 column 3"},
      // Strings.
      {Reader::Any, R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")", "ok"},
      {Reader::Any, R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {Reader::Any, R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {Reader::Any, R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
      {Reader::Any, "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {Reader::Any, R"("\q")", "invalid escape at line 1 column 3"},
      {Reader::Any, R"("\u12")", "invalid escape at line 1 column 6"},
      {Reader::Any, "\"a\xff\"", "invalid UTF-8 in string at line 1 column 3"},
      {Reader::Any, "\"\xe2\x82\"", "invalid UTF-8 in string at line 1 column 2"},
      // Nesting: the outermost array is level 1.
      {Reader::Any, nested_arrays(127), "ok"},
      {Reader::Any, nested_arrays(128), "recursion limit exceeded at line 1 column 128"},
      // Also while a record skips an unknown member.
      {Reader::Actor, R"({"kind":"user","x":)" + nested_arrays(126) + "}", "ok"},
      {Reader::Actor, R"({"kind":"user","x":)" + nested_arrays(127) + "}",
       "recursion limit exceeded at line 1 column 146"},
      // The error templates and what was found.
      {Reader::Task, "{}", "missing field `id` at line 1 column 2"},
      {Reader::Actor, R"({"kind":"user","kind":"user"})", "duplicate field `kind` at line 1 column 21"},
      {Reader::Actor, R"({"kind":"bot"})",
       "unknown variant `bot`, expected one of `user`, `agent`, `system` at line 1 column 13"},
      {Reader::Planning, R"([{"role":null}])", "invalid type: null, expected a string at line 1 column 13"},
      {Reader::Planning, R"([{"role":true}])", "invalid type: boolean `true`, expected a string at line 1 column 13"},
      {Reader::Planning, R"([{"role":5}])", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {Reader::Planning, R"([{"role":-5}])", "invalid type: integer `-5`, expected a string at line 1 column 11"},
      {Reader::Planning, R"([{"role":1.0}])", "invalid type: floating point `1.0`, expected a string at line 1 column 12"},
      {Reader::Planning, R"([{"role":-0}])", "invalid type: floating point `-0.0`, expected a string at line 1 column 11"},
      {Reader::Planning, R"([{"role":18446744073709551616}])",
       "invalid type: floating point `18446744073709552000.0`, expected a string at line 1 column 29"},
      {Reader::Planning, R"([{"role":[]}])", "invalid type: sequence, expected a string at line 1 column 9"},
      {Reader::Planning, R"([{"role":{}}])", "invalid type: map, expected a string at line 1 column 9"},
      {Reader::Task, R"("a\"b\n")", R"(invalid type: string "a\"b\n", expected struct Task at line 1 column 8)"},
      {Reader::Planning, R"([{"role":"r","text":"t","at":9223372036854775808}])",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 48"},
      {Reader::Planning, R"([{"role":"r","text":"t","at":1e3}])",
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 32"},
      {Reader::Planning, R"([{"role":"r","text":"t","at":"5"}])",
       R"(invalid type: string "5", expected i64 at line 1 column 32)"},
      {Reader::Planning, R"([["r","t"]])", "invalid length 2, expected struct PlanningMessage with 3 elements at line 1 column 10"},
      {Reader::Planning, R"([["r","t",1,2]])", "trailing characters at line 1 column 13"},
      {Reader::Planning, R"([["r","t",1,]])", "trailing comma at line 1 column 13"},
      {Reader::Planning, R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
      // Buffered reading of payload fields: no positions, its own surplus text.
      {Reader::Payload, R"(["label_added","bug","extra"])", "invalid length 2, expected 1 element in sequence"},
      {Reader::Payload, R"({"type":"code_ref_added","codeRef":["r","p",null,null,null,null]})",
       "invalid length 6, expected 5 elements in sequence"},
      {Reader::Payload, R"({"type":"label_added","label":"a","label":"b"})", "duplicate field `label`"},
      {Reader::Payload, R"({"type":"label_added"})", "missing field `label`"},
      // Value reading: no positions, members in sorted key order, its own surplus text.
      {Reader::CodeRefValue, R"(["r","p",null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      {Reader::CodeRefValue, R"({"repo":1,"path":2})", "invalid type: integer `2`, expected a string"},
      {Reader::CodeRefValue, R"({"repo":"r","path":"p","lineHint":-1})", "invalid value: integer `-1`, expected u32"},
  };
  for (const Conformance& row : table) {
    EXPECT_EQ(run(row.reader, row.input), row.display) << row.input;
  }
}

// The reader skips plain bytes a word at a time; special bytes must be found at
// every offset within a word.
TEST(JsonConventions, StringsDecodeWhereverTheirSpecialBytesStand) {
  // The opening quote shifts the plain run by one byte, so the first escape starts at offset n +
  // 1. Lengths 0 to 23 put it at each offset of an eight-byte word three times, after runs both
  // shorter and longer than a word.
  for (std::size_t n = 0; n < 24; ++n) {
    const std::string plain(n, 'a');
    // The middle holds an escape that changes the text, a two-byte UTF-8 character that must pass
    // unchanged, and an escaped quote that must not end the string. The second plain run checks
    // that reading goes on correctly after them.
    const std::string text = "\"" + plain + "\\n\xc3\xa9\\\"" + plain + "\"";
    std::string decoded;
    JsonTextReader reader(text);
    ASSERT_TRUE(reader.read_string(decoded)) << n;
    EXPECT_EQ(decoded, plain + "\n\xc3\xa9\"" + plain);
    // The quote is column 1 and the plain bytes fill columns 2 to n + 1, so the control byte
    // stands at n + 2: column 2 for n = 0, column 25 for n = 23.
    EXPECT_EQ(read_any("\"" + plain + "\x1f\""),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(n + 2));
  }
}

TEST(JsonConventions, UnknownVariantListsNamesByCount) {
  using json_message::unknown_variant;
  // The wording changes with the number of names: none, one, two joined by "or", and from three a
  // list after "one of". The three arrays and the empty braces below reach each form once.
  constexpr std::string_view one[] = {"a"};
  constexpr std::string_view two[] = {"a", "b"};
  constexpr std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(unknown_variant("x", {}), "unknown variant `x`, there are no variants");
  EXPECT_EQ(unknown_variant("x", one), "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("x", two), "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(unknown_variant("x", three), "unknown variant `x`, expected one of `a`, `b`, `c`");
}

// A message quotes what it read; what came from outside may be as long as its text.
TEST(JsonConventions, AMessageQuotesALongPieceOfTheTextCut) {
  constexpr std::string_view one[] = {"a"};
  // 30 << 20 is 31,457,280 bytes. The messages below report 31,453,184 left out, so 4,096 bytes of
  // the piece remain, some from its start and some from its end.
  const std::string long_piece(std::size_t{30} << 20, 'k');
  for (const std::string& message : {json_message::duplicate_field(long_piece), json_message::unknown_variant(long_piece, one),
                                     json_message::invalid_type(json_found::string(long_piece), "u64")}) {
    // The allowance of 100 covers the message's own words and the note of what was cut. Only 40
    // bytes are printed on failure, since an uncut message would be 30 MiB.
    EXPECT_LE(message.size(), kErrorTextBytes + 100) << message.substr(0, 40);
    EXPECT_NE(message.find("k\u2026 (31,453,184 bytes left out) \u2026k"), std::string::npos) << message.substr(0, 40);
  }
  // A short one is quoted as it is, blanks and all.
  EXPECT_EQ(json_message::duplicate_field(" a "), "duplicate field ` a `");
}

TEST(JsonConventions, PlainFloatNeverUsesAnExponent) {
  EXPECT_EQ(format_float_plain(1.5), "1.5");
  EXPECT_EQ(format_float_plain(1.0), "1.0");
  EXPECT_EQ(format_float_plain(-0.0), "-0.0");
  EXPECT_EQ(format_float_plain(0.1), "0.1");
  EXPECT_EQ(format_float_plain(1e-7), "0.0000001");
  // This is 2 to the power 64. The 17 digits 18446744073709552 are enough to read the same double
  // back, and three zeros then fill the places up to the point, so the text differs from the exact
  // value.
  EXPECT_EQ(format_float_plain(18446744073709551616.0), "18446744073709552000.0");
  EXPECT_EQ(format_float_plain(123.456), "123.456");
}

TEST(JsonConventions, WriterDoublesUseShortestRoundTripForm) {
  // Between 0.000001 and 1.5e-7 the writer changes from plain digits to an exponent, and a large
  // value has one by 1e21, written with no plus sign and no `.0`. The smaller whole numbers here
  // keep their `.0`. NaN has no JSON form and becomes null.
  const std::pair<double, std::string_view> cases[] = {
      {0.0, "0.0"}, {0.1, "0.1"}, {2.5, "2.5"}, {123456.0, "123456.0"}, {1e21, "1e21"},
      {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"}, {-3.25, "-3.25"}, {std::nan(""), "null"},
  };
  for (const auto& [value, text] : cases) {
    // A writer gathers all it is given in one text, so each case needs a new one.
    JsonWriter writer;
    writer.double_value(value);
    EXPECT_EQ(writer.text(), text);
  }
}

TEST(JsonConventions, StringsAreEscapedTheModelsWay) {
  JsonWriter writer;
  writer.begin_array();
  writer.string_value("\x1f/\t\"\\\b\f\n\r\x7f\xc3\xa9\xf0\x9f\x98\x80\x01");
  writer.end_array();
  EXPECT_EQ(writer.text(), "[\"\\u001f/\\t\\\"\\\\\\b\\f\\n\\r\x7f\xc3\xa9\xf0\x9f\x98\x80\\u0001\"]");
}

TEST(JsonConventions, InvalidUtf8IsWrittenAsReplacementCharacters) {
  const std::string fffd(kReplacementCharacter);
  // One bad run can give several replacements. E2 82 is a proper start of a three-byte character
  // and counts as one; after ED no A0 may follow, so each of those three bytes is replaced alone,
  // and C0 can start nothing. The literal `a\xff` is split from `b` because b is a hex digit and
  // would be read into the escape.
  const std::pair<std::string_view, std::string> cases[] = {
      {"a\xff" "b", "a" + fffd + "b"},
      {"\xe2\x82", fffd},                          // a truncated sequence is one character
      {"\xed\xa0\x80", fffd + fffd + fffd},        // an encoded surrogate is not UTF-8
      {"\xc0\xaf", fffd + fffd},                   // nor is an overlong form
      {"ok \xe2\x82\xac", "ok \xe2\x82\xac"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(sanitize_utf8(input), expected);
    std::string written;
    // append_json_string adds to what is there and writes the quotes itself. It must replace bad
    // bytes exactly as sanitize_utf8 does, so both are held to the same expected text.
    append_json_string(written, input);
    EXPECT_EQ(written, "\"" + expected + "\"");
  }
}

TEST(JsonConventions, PrettyLayout) {
  JsonWriter writer(JsonWriter::Layout::Pretty);
  writer.begin_object();
  writer.key("list");
  writer.begin_array();
  writer.int_value(1);
  // An object or array closed with nothing in it stays `{}` or `[]` on one line, while a filled
  // one breaks the line before each member and before its closing bracket, indented two spaces a
  // level.
  writer.begin_object();
  writer.end_object();
  writer.end_array();
  writer.key("empty");
  writer.begin_array();
  writer.end_array();
  writer.string_field("s", "x");
  writer.end_object();
  EXPECT_EQ(writer.text(), "{\n  \"list\": [\n    1,\n    {}\n  ],\n  \"empty\": [],\n  \"s\": \"x\"\n}");
}

TEST(JsonConventions, ValueTreesWriteInByteOrderOfKeys) {
  // nlohmann::json keeps object members sorted by key bytes, so the order of the input is lost
  // here. Upper-case Z, 0x5A, comes before lower-case n, 0x6E, and so `Z` is written first.
  const auto value = nlohmann::json::parse(R"({"type":"x","title":"t","parentId":null,"number":1,"Z":true})");
  JsonWriter writer;
  write_value(writer, value);
  EXPECT_EQ(writer.text(), R"({"Z":true,"number":1,"parentId":null,"title":"t","type":"x"})");
}

}  // namespace
}  // namespace corvanite
