// Edge cases of the records a task holds, one table per record. Rows give the
// input and either the compact text it is written back as or the error message
// (positions are covered by the conformance table).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/code_ref.h"
#include "model/json_writer.h"
#include "model/label.h"
#include "model/planning_message.h"
#include "model/record_shapes.h"
#include "model/task_records.h"
#include "read_outcome.h"

namespace corvanite {
namespace {

struct Row {
  std::string input;
  std::string result;
};

// Text reading of one record, written back compact; or the error message.
template <class R>
std::string reread(std::string_view input) {
  auto record = json_detail::read_document<R>(input);
  // On failure only the message is returned, without line and column, so a row's expected text
  // does not depend on where in its input the error stands.
  return record ? json_detail::write_document(*record) : record.error().message;
}

template <class R>
void check_rows(std::initializer_list<Row> rows) {
  for (const Row& row : rows) EXPECT_EQ(reread<R>(row.input), row.result) << row.input;
}

// Absent optional fields are written as null in the fixed field order, so several different inputs
// must come back as this one text.
constexpr std::string_view kBareRef = R"({"repo":"r","path":"p","symbol":null,"authoredSha":null,"lineHint":null})";

TEST(CodeRefForms, TextReading) {
  const std::string bare(kBareRef);
  // Fields may come in any order, and an unknown one is skipped. An array must hold all five. An
  // integer outside 0 to 4294967295 is an invalid value, but a number with a point or exponent is
  // an invalid type even when whole, as 1e3 shows. Members are read as they stand, so in
  // `{"repo":1,"path":2}` the 1 is refused first. When both required fields are absent, `repo` is
  // named.
  check_rows<CodeRef>({
      {R"({"repo":"r","path":"p"})", bare},
      {R"({"repo":"r","path":"p","symbol":null})", bare},
      {R"(["r","p",null,null,null])", bare},
      {R"({"path":"p","extra":{"a":[1,2]},"repo":"r"})", bare},
      {R"({"repo":"r","path":"p","symbol":"","lineHint":0})",
       R"({"repo":"r","path":"p","symbol":"","authoredSha":null,"lineHint":0})"},
      {R"({"repo":"r","path":"p","authoredSha":"abc","lineHint":4294967295})",
       R"({"repo":"r","path":"p","symbol":null,"authoredSha":"abc","lineHint":4294967295})"},
      {R"({"repo":"r","path":"p","lineHint":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"repo":"r","path":"p","lineHint":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"repo":"r","path":"p","lineHint":12.5})", "invalid type: floating point `12.5`, expected u32"},
      {R"({"repo":"r","path":"p","lineHint":1e3})", "invalid type: floating point `1000.0`, expected u32"},
      {R"({"repo":"r","path":"p","lineHint":"7"})", R"(invalid type: string "7", expected u32)"},
      {R"({"repo":"r","path":"p","lineHint":nul})", "expected ident"},
      {R"({"repo":null,"path":"p"})", "invalid type: null, expected a string"},
      {R"({"repo":"r","path":"p","symbol":5})", "invalid type: integer `5`, expected a string"},
      {R"(["r","p"])", "invalid length 2, expected struct CodeRef with 5 elements"},
      {R"(["r","p",null,null,null,null])", "trailing characters"},
      {R"({"repo":"r","path":"p","symbol":null,"symbol":null})", "duplicate field `symbol`"},
      {R"({"repo":1,"path":2})", "invalid type: integer `1`, expected a string"},
      {R"({"symbol":"s"})", "missing field `repo`"},
      {R"({"repo":"r"})", "missing field `path`"},
      {R"("x")", R"(invalid type: string "x", expected struct CodeRef)"},
  });
}

TEST(CodeRefForms, ValueReading) {
  const std::string bare(kBareRef);
  // check_rows reads text, so this table has its own loop over value trees. Here a surplus element
  // is reported with the array's whole length, 6, where text reading stops at it with trailing
  // characters.
  const Row rows[] = {
      {R"({"repo":"r","path":"p"})", bare},
      {R"(["r","p",null,null,7])", R"({"repo":"r","path":"p","symbol":null,"authoredSha":null,"lineHint":7})"},
      {R"(["r","p"])", "invalid length 2, expected struct CodeRef with 5 elements"},
      {R"(["r","p",null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      // Members are visited in key order, so "path" is looked at before "repo".
      {R"({"repo":1,"path":2})", "invalid type: integer `2`, expected a string"},
      {R"({})", "missing field `repo`"},
      {R"({"repo":"r","path":"p","lineHint":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {"null", "invalid type: null, expected struct CodeRef"},
  };
  for (const Row& row : rows) {
    auto ref = code_ref_from_value(nlohmann::json::parse(row.input));
    // display() can be compared directly, as errors of value reading have no position to add.
    EXPECT_EQ(ref ? code_ref_to_json(*ref) : ref.error().display(), row.result) << row.input;
  }
}

TEST(CodeRefForms, Writers) {
  // The initialisers are repo, path, symbol, authoredSha and lineHint. Both forms below hold the
  // same fields, but the value tree sorts its keys and the writer keeps this order.
  const CodeRef ref{"repo", "src/a.cc", std::nullopt, "abc", 12};
  EXPECT_EQ(code_ref_to_value(ref).dump(),
            R"({"authoredSha":"abc","lineHint":12,"path":"src/a.cc","repo":"repo","symbol":null})");
  JsonWriter writer;
  writer.begin_object();
  // Writes only the members, so the caller opens and closes the object and can add members of its
  // own, here `stale`.
  write_code_ref_fields(writer, ref);
  writer.bool_field("stale", true);
  writer.end_object();
  EXPECT_EQ(writer.text(),
            R"({"repo":"repo","path":"src/a.cc","symbol":null,"authoredSha":"abc","lineHint":12,"stale":true})");
}

// Already in the written form, so it must survive reading and writing unchanged. The time of -1
// shows that the field is signed.
constexpr std::string_view kCommit =
    R"({"repo":"r","sha":"abc","shortSha":"ab","message":"m","author":"a","files":["x","y"],"committedAt":-1})";

TEST(CommitAndMergeForms, TextReading) {
  const std::string commit(kCommit);
  // The array form gives the values in field order. files may be empty but neither absent nor
  // null, and the unknown `branch` is dropped on writing. Where both sha and author are absent,
  // the error names sha, the earlier field.
  check_rows<CommitRecord>({
      {commit, commit},
      {R"(["r","abc","ab","m","a",["x","y"],-1])", commit},
      {R"({"repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","files":[],"committedAt":0,"branch":"b"})",
       R"({"repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","files":[],"committedAt":0})"},
      {R"({"repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","committedAt":0})",
       "missing field `files`"},
      {R"({"repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","files":null,"committedAt":0})",
       "invalid type: null, expected a sequence"},
      {R"({"repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","files":[1],"committedAt":0})",
       "invalid type: integer `1`, expected a string"},
      {R"({"repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","files":[],"committedAt":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"repo":"r","shortSha":"s","message":"m","files":[],"committedAt":0})", "missing field `sha`"},
      {R"({"repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","files":[]})",
       "missing field `committedAt`"},
      {R"(["r","abc","ab","m","a",["x"]])", "invalid length 6, expected struct CommitRecord with 7 elements"},
  });
  // A boolean is not converted from anything else: the string "true" and the number 1 are both
  // refused.
  check_rows<MergeRecord>({
      {R"(["r","s","ss",true])", R"({"repo":"r","sha":"s","shortSha":"ss","fastForward":true})"},
      {R"({"repo":"r","sha":"","shortSha":"","fastForward":"true"})",
       R"(invalid type: string "true", expected a boolean)"},
      {R"({"repo":"r","sha":"","shortSha":"","fastForward":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"repo":"r","sha":"","shortSha":""})", "missing field `fastForward`"},
      {R"(["r","s","ss"])", "invalid length 3, expected struct MergeRecord with 4 elements"},
      {"null", "invalid type: null, expected struct MergeRecord"},
  });
}

TEST(CommitAndMergeForms, MergeValueSortsKeys) {
  // The value tree's sorted keys put fastForward first, while the text form above writes it last.
  EXPECT_EQ(merge_record_to_value({"r", "s", "ss", false}).dump(),
            R"({"fastForward":false,"repo":"r","sha":"s","shortSha":"ss"})");
}

TEST(CommentAndPullRequestForms, TextReading) {
  // kind is optional and, unlike the null fields of CodeRef, is left out when it has no value. It
  // reads from a plain name or from an object with the name as key and null as value, and is
  // written back as the plain name. A null still counts as the field seen, so a second kind is a
  // duplicate. As an array, four elements are enough because the last may be missing; three are
  // refused with the full count of five.
  check_rows<Comment>({
      {R"({"id":"c","body":"b","author":{"kind":"user"},"createdAt":5})",
       R"({"id":"c","body":"b","author":{"kind":"user"},"createdAt":5})"},
      {R"({"id":"c","body":"b","author":{"kind":"agent","id":"t"},"createdAt":5,"kind":"answer"})",
       R"({"id":"c","body":"b","author":{"kind":"agent","id":"t"},"createdAt":5,"kind":"answer"})"},
      {R"({"id":"c","body":"b","author":{"kind":"user"},"createdAt":5,"kind":null})",
       R"({"id":"c","body":"b","author":{"kind":"user"},"createdAt":5})"},
      {R"({"id":"c","body":"b","author":{"kind":"user"},"createdAt":5,"kind":{"question":null}})",
       R"({"id":"c","body":"b","author":{"kind":"user"},"createdAt":5,"kind":"question"})"},
      {R"({"id":"c","body":"b","author":{"kind":"user"},"createdAt":5,"kind":null,"kind":"answer"})",
       "duplicate field `kind`"},
      {R"({"id":"c","body":"b","author":{"kind":"user"},"createdAt":5,"kind":"note"})",
       "unknown variant `note`, expected `question` or `answer`"},
      {R"({"id":"c","author":{"kind":"user"},"unknown":[]})", "missing field `body`"},
      {R"(["c","b",{"kind":"system"},5])", R"({"id":"c","body":"b","author":{"kind":"system"},"createdAt":5})"},
      {R"(["c","b",{"kind":"system"}])", "invalid length 3, expected struct Comment with 5 elements"},
      {R"(["c","b",{"kind":"system"},5,null,1])", "trailing characters"},
      {R"({"id":"c","body":"b","author":"user","createdAt":5})",
       R"(invalid type: string "user", expected adjacently tagged enum Actor)"},
  });
  check_rows<PullRequest>({
      {R"(["r","https://x/1",1])", R"({"repo":"r","url":"https://x/1","number":1})"},
      {R"({"repo":"r","url":"u"})", "missing field `number`"},
      {R"({"repo":"r","url":"u","number":"5"})", R"(invalid type: string "5", expected i64)"},
  });
  // The counts are u32, so -1 and 4294967296, one past the largest, are refused. With two fields
  // absent the error names userAccepted, the first of them.
  check_rows<ToolCallStats>({
      {R"([1,2,3])", R"({"autoAccepted":1,"userAccepted":2,"denied":3})"},
      {R"({"autoAccepted":-1,"userAccepted":0,"denied":0})", "invalid value: integer `-1`, expected u32"},
      {R"({"autoAccepted":0,"userAccepted":4294967296,"denied":0})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"autoAccepted":1})", "missing field `userAccepted`"},
      {R"([1,2])", "invalid length 2, expected struct ToolCallStats with 3 elements"},
  });
}

TEST(SessionPlanningAndLabelForms, TextReading) {
  // waitingForPermission may be left out, in an object or at the end of an array, and is then
  // written as false. Null is not taken for absent, and the error for a short array still counts
  // four elements.
  check_rows<SessionInfo>({
      {R"({"sessionId":"s","workspace":"/w","running":true})",
       R"({"sessionId":"s","workspace":"/w","running":true,"waitingForPermission":false})"},
      {R"(["s","/w",false])", R"({"sessionId":"s","workspace":"/w","running":false,"waitingForPermission":false})"},
      {R"(["s","/w",true,true])", R"({"sessionId":"s","workspace":"/w","running":true,"waitingForPermission":true})"},
      {R"(["s","/w"])", "invalid length 2, expected struct SessionInfo with 4 elements"},
      {R"({"sessionId":"s","workspace":"/w","running":true,"waitingForPermission":null})",
       "invalid type: null, expected a boolean"},
      {R"({"sessionId":"s","workspace":"/w","running":true,"running":true})", "duplicate field `running`"},
  });
  // Even a record with one field has an array form, and a second element is refused as trailing
  // characters.
  check_rows<PlanningInfo>({
      {R"(["p"])", R"({"sessionId":"p"})"},
      {"{}", "missing field `sessionId`"},
      {R"(["p","q"])", "trailing characters"},
  });
  // The role is plain text, not a fixed set of names, so `narrator` is kept.
  check_rows<PlanningMessage>({
      {R"({"role":"narrator","text":"t","at":1})", R"({"role":"narrator","text":"t","at":1})"},
      {R"({"role":"user","text":"t","at":1.25})", "invalid type: floating point `1.25`, expected i64"},
  });
}

TEST(SessionPlanningAndLabelForms, PlanningTranscriptFile) {
  const std::vector<PlanningMessage> conversation = {{"user", "Plan it", 1}, {"assistant", "Done", 2}};
  const std::string pretty = planning_messages_to_pretty_json(conversation);
  // The pretty form keeps the field order and ends at the bracket, with no line break after it.
  EXPECT_EQ(pretty,
            "[\n  {\n    \"role\": \"user\",\n    \"text\": \"Plan it\",\n    \"at\": 1\n  },\n"
            "  {\n    \"role\": \"assistant\",\n    \"text\": \"Done\",\n    \"at\": 2\n  }\n]");
  // Comparing the result with a plain vector is false when it holds an error, so a failed read
  // fails the test without being dereferenced.
  EXPECT_EQ(read_planning_messages(pretty), conversation);
  EXPECT_EQ(planning_messages_to_json(conversation),
            R"([{"role":"user","text":"Plan it","at":1},{"role":"assistant","text":"Done","at":2}])");
  EXPECT_EQ(read_planning_messages(" [ ] ")->size(), 0u);
  EXPECT_EQ(planning_messages_to_json({}), "[]");
  EXPECT_EQ(testing::outcome(read_planning_messages("{}")),
            "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(SessionPlanningAndLabelForms, Labels) {
  // The initialisers are id, name and color. A color is carried as the text given, so `#f00` and
  // `blue` both stand.
  const std::vector<Label> labels = {{"l1", "bug", "#f00"}, {"l2", "ui", "blue"}};
  EXPECT_EQ(label_to_json(labels[0]), R"({"id":"l1","name":"bug","color":"#f00"})");
  EXPECT_EQ(labels_to_json(labels), R"([{"id":"l1","name":"bug","color":"#f00"},{"id":"l2","name":"ui","color":"blue"}])");
  // An empty list is written as brackets and not as null.
  EXPECT_EQ(labels_to_json({}), "[]");
}

}  // namespace
}  // namespace corvanite
