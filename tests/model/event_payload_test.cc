// The event payload union: one row per variant with its compact text, the key
// order of its value form and read-back equality; then the readings of the
// frame (tag, forms, positions) and of the variants' fields.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "model/event_payload.h"
#include "model/json_writer.h"

namespace corvanite {
namespace {

// Pins the JSON text of event payloads in both directions. The variant table writes a payload as
// compact text and as a value tree, then reads both texts back and expects the same payload. The
// two reading tests go the other way: raw text passes through reread, which gives either the
// payload written out again or the error message, so one string column covers success and failure.
// The last test sends broken UTF-8 through the writers. The expected strings are exact, so a
// change to field order, defaults or message wording shows up here.
std::string value_text(const EventPayload& payload) {
  JsonWriter writer;
  // Writing the tree with write_value and not with the library's dump means the expected text
  // checks the tree's keys and the project's own writer in one comparison.
  write_value(writer, event_payload_to_value(payload));
  return writer.take();
}

// One payload and the two texts it must produce. Both texts are also read back to that payload, so
// a new row needs the same fields and values in each, differing only in key order.
struct VariantRow {
  EventPayload payload;
  // The tag comes first, then the fields in their own fixed order. An empty optional follows one
  // of two rules, set per field: parentId, assignee, symbol, file and line are written as null,
  // while reason, kind, transcriptCursor and the repo, oldHead and newHead of a rebase are left
  // out. The value text follows the same rules.
  std::string compact;
  std::string value;  // the value form written out: keys in byte order
};

TEST(EventPayloadVariants, CompactValueAndReadBack) {
  const CodeRef ref{"app", "a.ts", std::nullopt, std::nullopt, std::nullopt};
  const VariantRow rows[] = {
      {TaskCreated{7, "T", std::nullopt}, R"({"type":"task_created","number":7,"title":"T","parentId":null})",
       R"({"number":7,"parentId":null,"title":"T","type":"task_created"})"},
      {TaskCreated{-1, "Sub", "p-1"}, R"({"type":"task_created","number":-1,"title":"Sub","parentId":"p-1"})",
       R"({"number":-1,"parentId":"p-1","title":"Sub","type":"task_created"})"},
      {NumberAssigned{8}, R"({"type":"number_assigned","number":8})", R"({"number":8,"type":"number_assigned"})"},
      {TitleChanged{"New \"one\""}, R"({"type":"title_changed","title":"New \"one\""})",
       R"({"title":"New \"one\"","type":"title_changed"})"},
      {DescriptionChanged{""}, R"({"type":"description_changed","description":""})",
       R"({"description":"","type":"description_changed"})"},
      {StateChanged{TaskState::Done, std::nullopt}, R"({"type":"state_changed","state":"done"})",
       R"({"state":"done","type":"state_changed"})"},
      {StateChanged{TaskState::NeedsAttention, "why"},
       R"({"type":"state_changed","state":"needs_attention","reason":"why"})",
       R"({"reason":"why","state":"needs_attention","type":"state_changed"})"},
      {PriorityChanged{Priority::Urgent}, R"({"type":"priority_changed","priority":"urgent"})",
       R"({"priority":"urgent","type":"priority_changed"})"},
      {AssigneeChanged{std::nullopt}, R"({"type":"assignee_changed","assignee":null})",
       R"({"assignee":null,"type":"assignee_changed"})"},
      {LabelAdded{"bug"}, R"({"type":"label_added","label":"bug"})", R"({"label":"bug","type":"label_added"})"},
      {LabelRemoved{"bug"}, R"({"type":"label_removed","label":"bug"})",
       R"({"label":"bug","type":"label_removed"})"},
      {InitiativeChanged{"Q3"}, R"({"type":"initiative_changed","initiative":"Q3"})",
       R"({"initiative":"Q3","type":"initiative_changed"})"},
      {ModelChanged{""}, R"({"type":"model_changed","model":""})", R"({"model":"","type":"model_changed"})"},
      {CommentAdded{"c1", "Hi", std::nullopt}, R"({"type":"comment_added","commentId":"c1","body":"Hi"})",
       R"({"body":"Hi","commentId":"c1","type":"comment_added"})"},
      {CommentAdded{"c2", "Yes", CommentKind::Answer},
       R"({"type":"comment_added","commentId":"c2","body":"Yes","kind":"answer"})",
       R"({"body":"Yes","commentId":"c2","kind":"answer","type":"comment_added"})"},
      {CodeRefAdded{ref},
       R"({"type":"code_ref_added","codeRef":{"repo":"app","path":"a.ts","symbol":null,"authoredSha":null,"lineHint":null}})",
       R"({"codeRef":{"authoredSha":null,"lineHint":null,"path":"a.ts","repo":"app","symbol":null},"type":"code_ref_added"})"},
      {CodeRefRemoved{"app", "a.ts", std::nullopt},
       R"({"type":"code_ref_removed","repo":"app","path":"a.ts","symbol":null})",
       R"({"path":"a.ts","repo":"app","symbol":null,"type":"code_ref_removed"})"},
      {SessionStarted{"s1", "/w", std::nullopt}, R"({"type":"session_started","sessionId":"s1","workspace":"/w"})",
       R"({"sessionId":"s1","type":"session_started","workspace":"/w"})"},
      {SessionStopped{"s1", "task canceled", "u1"},
       R"({"type":"session_stopped","sessionId":"s1","reason":"task canceled","transcriptCursor":"u1"})",
       R"({"reason":"task canceled","sessionId":"s1","transcriptCursor":"u1","type":"session_stopped"})"},
      {SessionPaused{"s1", std::nullopt}, R"({"type":"session_paused","sessionId":"s1"})",
       R"({"sessionId":"s1","type":"session_paused"})"},
      {SessionResumed{"s1", "u2"}, R"({"type":"session_resumed","sessionId":"s1","transcriptCursor":"u2"})",
       R"({"sessionId":"s1","transcriptCursor":"u2","type":"session_resumed"})"},
      {CommitRecorded{"app", "abc", "ab", "Fix", "Sam", {"a.ts", "b.ts"}, -1},
       R"({"type":"commit_recorded","repo":"app","sha":"abc","shortSha":"ab","message":"Fix","author":"Sam","files":["a.ts","b.ts"],"committedAt":-1})",
       R"({"author":"Sam","committedAt":-1,"files":["a.ts","b.ts"],"message":"Fix","repo":"app","sha":"abc","shortSha":"ab","type":"commit_recorded"})"},
      {PlanningSessionStarted{"p1"}, R"({"type":"planning_session_started","sessionId":"p1"})",
       R"({"sessionId":"p1","type":"planning_session_started"})"},
      {ReviewCommentAdded{"r1", "Nit", std::nullopt, std::nullopt},
       R"({"type":"review_comment_added","commentId":"r1","body":"Nit","file":null,"line":null})",
       R"({"body":"Nit","commentId":"r1","file":null,"line":null,"type":"review_comment_added"})"},
      {ReviewCommentAdded{"r2", "Here", "a.ts", 4294967295u},
       R"({"type":"review_comment_added","commentId":"r2","body":"Here","file":"a.ts","line":4294967295})",
       R"({"body":"Here","commentId":"r2","file":"a.ts","line":4294967295,"type":"review_comment_added"})"},
      {PrCreated{"app", "https://x/pull/3", 3},
       R"({"type":"pr_created","repo":"app","url":"https://x/pull/3","number":3})",
       R"({"number":3,"repo":"app","type":"pr_created","url":"https://x/pull/3"})"},
      {Merged{"app: fast-forward", {{"app", "abc", "ab", true}}},
       R"({"type":"merged","summary":"app: fast-forward","commits":[{"repo":"app","sha":"abc","shortSha":"ab","fastForward":true}]})",
       R"({"commits":[{"fastForward":true,"repo":"app","sha":"abc","shortSha":"ab"}],"summary":"app: fast-forward","type":"merged"})"},
      {Rebased{"main", true, std::nullopt, std::nullopt, std::nullopt}, R"({"type":"rebased","base":"main","ai":true})",
       R"({"ai":true,"base":"main","type":"rebased"})"},
      {Rebased{"main", false, "app", "o1", "n1"},
       R"({"type":"rebased","base":"main","ai":false,"repo":"app","oldHead":"o1","newHead":"n1"})",
       R"({"ai":false,"base":"main","newHead":"n1","oldHead":"o1","repo":"app","type":"rebased"})"},
      {ToolCallResolved{"Bash", ToolCallDecision::UserAccepted},
       R"({"type":"tool_call_resolved","toolName":"Bash","decision":"user_accepted"})",
       R"({"decision":"user_accepted","toolName":"Bash","type":"tool_call_resolved"})"},
  };
  std::set<std::size_t> covered;
  for (const VariantRow& row : rows) {
    covered.insert(row.payload.index());
    const std::string tag(event_type_name(row.payload));
    EXPECT_EQ(event_payload_to_json(row.payload), row.compact) << tag;
    EXPECT_EQ(value_text(row.payload), row.value) << tag;
    // A read that fails gives no payload and so compares unequal, which makes this check cover
    // both success and content.
    EXPECT_EQ(read_event_payload(row.compact), row.payload) << tag;
    // In the value text the tag stands where its name sorts, often after the fields:
    // NumberAssigned gives number before type. The reader must therefore hold the fields until it
    // has seen the tag, because only then is it known how to read them.
    EXPECT_EQ(read_event_payload(row.value), row.payload) << tag;
    // The lookup must give the variant's own index, which ties the list of names to the order of
    // the alternatives in the union. A name moved in one but not the other fails here.
    EXPECT_EQ(read_event_payload_tag(tag), row.payload.index());
  }
  // Distinct indices against known names: a set is used because variants with two rows would
  // otherwise count twice, so 30 rows shrink to 25 entries. A type name added without a row leaves
  // this count one short.
  EXPECT_EQ(covered.size(), kEventTypeNames.size());
}

// Turns either outcome of a read into a string the tables can compare. On success the payload is
// written compactly again, so the result shows what the reader kept: unknown keys are gone, the
// tag is first and defaults are filled in. For example, {"type":"assignee_changed"} comes back
// with "assignee":null added. On failure the result is the full message, which can't be mistaken
// for a payload because payload text begins with a brace.
std::string reread(std::string_view text) {
  auto payload = read_event_payload(text);
  return payload ? event_payload_to_json(*payload) : payload.error().display();
}

// The list in the message for an unknown tag, from "one of" on; the rows add the words before it
// and, where there is one, the position. The names stand in the order the message gives them, so a
// new event type must be added here at the same place.
const std::string kAllTags =
    "one of `task_created`, `number_assigned`, `title_changed`, `description_changed`, `state_changed`, "
    "`priority_changed`, `assignee_changed`, `label_added`, `label_removed`, `initiative_changed`, "
    "`model_changed`, `comment_added`, `code_ref_added`, `code_ref_removed`, `session_started`, "
    "`session_stopped`, `session_paused`, `session_resumed`, `commit_recorded`, `planning_session_started`, "
    "`review_comment_added`, `pr_created`, `merged`, `rebased`, `tool_call_resolved`";

// Errors of the frame carry a position; the tag and the whole payload are read
// from the text.
TEST(EventPayloadReading, Frame) {
  // Columns count from 1 and mark where reading stopped. In the duplicate tag row the brace is
  // column 1, the first tag and its value end at 23, the comma is 24, and the second "type" covers
  // 25 to 30, so the error is at 30. Empty input has read nothing and reports column 0. In the
  // depth rows 38 characters precede the brackets, which puts the 127th at column 165. The value
  // of an unknown key is still parsed, so a trailing comma inside extra fails the whole payload.
  const std::pair<std::string, std::string> rows[] = {
      {R"({"title":"x","type":"title_changed"})", R"({"type":"title_changed","title":"x"})"},
      {R"(["title_changed","x"])", R"({"type":"title_changed","title":"x"})"},
      {" {\"type\" :\n\"title_changed\" , \"title\":\"x\"}\n", R"({"type":"title_changed","title":"x"})"},
      {R"("task_created")",
       R"(invalid type: string "task_created", expected internally tagged enum EventPayload at line 1 column 14)"},
      {"null", "invalid type: null, expected internally tagged enum EventPayload at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "missing field `type` at line 1 column 2"},
      {R"({"title":"x"})", "missing field `type` at line 1 column 13"},
      {R"({"type":"title_changed","type":"title_changed","title":"x"})", "duplicate field `type` at line 1 column 30"},
      {R"({"type":0})", "invalid type: integer `0`, expected variant identifier at line 1 column 9"},
      {R"([0,"x"])", "invalid type: integer `0`, expected variant identifier at line 1 column 2"},
      {R"({"type":"TASK_CREATED"})", "unknown variant `TASK_CREATED`, expected " + kAllTags + " at line 1 column 22"},
      {R"({"type":"title_changed","title":"x"} x)", "trailing characters at line 1 column 38"},
      {R"({"type":"title_changed","title":"x","extra":{"a":[1,]}})", "trailing comma at line 1 column 53"},
      {R"({"type":"title_changed","title":"x","extra":{"deep":[[{}]]}})", R"({"type":"title_changed","title":"x"})"},
      // The payload's object is level 1, so 126 more levels are read and 127 are not.
      {R"({"type":"label_added","label":"l","x":)" + std::string(126, '[') + std::string(126, ']') + "}",
       R"({"type":"label_added","label":"l"})"},
      {R"({"type":"label_added","label":"l","x":)" + std::string(127, '[') + std::string(127, ']') + "}",
       "recursion limit exceeded at line 1 column 165"},
      // Field errors come from the buffer and carry no position.
      {R"({"type":"title_changed"} x)", "missing field `title`"},
  };
  // The rows also fix which error wins. In the last one the missing title is reported although
  // text follows the object, while the same tail after a complete payload gives trailing
  // characters: fields are decoded before the end of the input is checked.
  for (const auto& [input, result] : rows) EXPECT_EQ(reread(input), result) << input;
  // The lookup by bare name has no text around it, so its message carries no position. Names are
  // matched by exact case: merged is known, Merged is not.
  EXPECT_EQ(read_event_payload_tag("Merged").error().display(), "unknown variant `Merged`, expected " + kAllTags);
}

// Fixes the field rules the variants share. Keys are matched by exact case and unknown ones are
// ignored, so an object with State but no state has a missing field. A repeated key is an error
// even with equal values, and it is reported ahead of missing fields: the commit with two sha keys
// also lacks several others. Among missing fields the first in the variant's order is named, so a
// bare tool_call_resolved reports toolName and not decision.
TEST(EventPayloadReading, Fields) {
  // An array gives the tag first and then the fields by position; lengths in the messages leave
  // out the tag. ["task_created",1,"t"] holds two of three fields, so its length is 2. An optional
  // field that is written as null must be present in an array, though an object may omit it. One
  // that is left out when empty may also be missing at the end of an array:
  // ["state_changed","done"] is complete. commits is a case apart: when missing it reads as an
  // empty list, but null is refused.
  const std::pair<std::string, std::string> rows[] = {
      // Identity and text.
      {R"({"type":"task_created","number":1,"title":"t"})",
       R"({"type":"task_created","number":1,"title":"t","parentId":null})"},
      {R"(["task_created",1,"t",null])", R"({"type":"task_created","number":1,"title":"t","parentId":null})"},
      {R"(["task_created",1,"t"])", "invalid length 2, expected struct variant EventPayload::TaskCreated with 3 elements"},
      {R"(["task_created",1])", "invalid length 1, expected struct variant EventPayload::TaskCreated with 3 elements"},
      {R"(["task_created",1,"t",null,4])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"type":"task_created","title":"t"})", "missing field `number`"},
      {R"({"type":"task_created"})", "missing field `number`"},
      {R"({"type":"task_created","number":9223372036854775808,"title":"t"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"type":"task_created","number":"5","title":"t"})", R"(invalid type: string "5", expected i64)"},
      {R"({"type":"task_created","number":5.0,"title":"t"})", "invalid type: floating point `5.0`, expected i64"},
      {R"({"type":"task_created","number":-0,"title":"t"})", "invalid type: floating point `-0.0`, expected i64"},
      {R"({"type":"title_changed","title":null})", "invalid type: null, expected a string"},
      {R"({"type":"title_changed","description":"d"})", "missing field `title`"},
      {R"({"type":"title_changed","title":"a","title":"a"})", "duplicate field `title`"},
      {R"({"type":"number_assigned","number":3,"title":"x"})", R"({"type":"number_assigned","number":3})"},
      {R"(["number_assigned"])", "invalid length 0, expected struct variant EventPayload::NumberAssigned with 1 element"},
      {R"(["title_changed","a","b"])", "invalid length 2, expected 1 element in sequence"},
      // Classification.
      {R"({"type":"state_changed","state":"done","reason":null})", R"({"type":"state_changed","state":"done"})"},
      {R"({"type":"state_changed","state":{"done":{}}})", R"({"type":"state_changed","state":"done"})"},
      {R"({"type":"state_changed","state":null})", "invalid type: null, expected string or map"},
      {R"({"type":"state_changed","reason":"x"})", "missing field `state`"},
      {R"({"type":"state_changed","State":"done"})", "missing field `state`"},
      {R"({"type":"state_changed","state":"done","state":"todo"})", "duplicate field `state`"},
      {R"(["state_changed"])", "invalid length 0, expected struct variant EventPayload::StateChanged with 2 elements"},
      {R"(["state_changed","done"])", R"({"type":"state_changed","state":"done"})"},
      {R"(["state_changed","done",null,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"type":"priority_changed","priority":"Low"})",
       "unknown variant `Low`, expected one of `none`, `low`, `medium`, `high`, `urgent`"},
      {R"({"type":"assignee_changed"})", R"({"type":"assignee_changed","assignee":null})"},
      {R"(["assignee_changed"])", "invalid length 0, expected struct variant EventPayload::AssigneeChanged with 1 element"},
      {R"(["assignee_changed",null])", R"({"type":"assignee_changed","assignee":null})"},
      {R"(["label_added","bug","extra"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"label_removed","label":"bug","color":"red"})", R"({"type":"label_removed","label":"bug"})"},
      {R"({"type":"label_removed"})", "missing field `label`"},
      {R"({"type":"label_removed","label":null})", "invalid type: null, expected a string"},
      {R"({"type":"initiative_changed","initiative":7})", "invalid type: integer `7`, expected a string"},
      // Sessions.
      {R"({"type":"session_started","sessionId":"s1"})", "missing field `workspace`"},
      {R"({"type":"session_started","workspace":"w"})", "missing field `sessionId`"},
      {R"(["session_started","s1"])", "invalid length 1, expected struct variant EventPayload::SessionStarted with 3 elements"},
      {R"(["session_started","s1","w",null])", R"({"type":"session_started","sessionId":"s1","workspace":"w"})"},
      {R"(["session_started","s1","w",null,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"type":"session_stopped","sessionId":"s1","transcriptCursor":"u1"})", "missing field `reason`"},
      {R"({"type":"session_stopped","sessionId":"s1","reason":null})", "invalid type: null, expected a string"},
      {R"({"type":"session_paused","sessionId":"s1","transcriptCursor":null})",
       R"({"type":"session_paused","sessionId":"s1"})"},
      {R"(["session_paused"])", "invalid length 0, expected struct variant EventPayload::SessionPaused with 2 elements"},
      {R"({"type":"session_resumed","sessionId":"s1","sessionId":"s2"})", "duplicate field `sessionId`"},
      {R"({"type":"session_resumed","SessionId":"s1"})", "missing field `sessionId`"},
      {R"(["session_resumed","s1","u1","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["planning_session_started"])",
       "invalid length 0, expected struct variant EventPayload::PlanningSessionStarted with 1 element"},
      {R"(["planning_session_started","p1","x"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"type":"planning_session_started","sessionId":"p1","transcriptCursor":"u1"})",
       R"({"type":"planning_session_started","sessionId":"p1"})"},
      // Comments, code references and tool calls.
      {R"({"type":"comment_added","commentId":"c","body":"b","kind":null})",
       R"({"type":"comment_added","commentId":"c","body":"b"})"},
      {R"(["comment_added","c","b"])", R"({"type":"comment_added","commentId":"c","body":"b"})"},
      {R"(["comment_added","c","b","answer","x"])", "invalid length 4, expected 3 elements in sequence"},
      {R"(["comment_added","c"])", "invalid length 1, expected struct variant EventPayload::CommentAdded with 3 elements"},
      {R"({"type":"comment_added","commentId":"c","body":"b","kind":"note"})",
       "unknown variant `note`, expected `question` or `answer`"},
      {R"({"type":"comment_added","commentId":"c","commentId":"d","body":"b"})", "duplicate field `commentId`"},
      {R"({"type":"comment_added","CommentId":"c","body":"b","author":"x"})", "missing field `commentId`"},
      {R"({"type":"review_comment_added","commentId":"r","body":"b"})",
       R"({"type":"review_comment_added","commentId":"r","body":"b","file":null,"line":null})"},
      {R"(["review_comment_added","r","b"])",
       "invalid length 2, expected struct variant EventPayload::ReviewCommentAdded with 4 elements"},
      {R"({"type":"review_comment_added","commentId":"r","body":"b","line":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"review_comment_added","commentId":"r","body":"b","line":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"type":"review_comment_added","commentId":"r","body":"b","line":7.0})",
       "invalid type: floating point `7.0`, expected u32"},
      {R"({"type":"code_ref_added","codeRef":{"repo":"r","path":"p"}})",
       R"({"type":"code_ref_added","codeRef":{"repo":"r","path":"p","symbol":null,"authoredSha":null,"lineHint":null}})"},
      {R"({"type":"code_ref_added","codeRef":null})", "invalid type: null, expected struct CodeRef"},
      {R"({"type":"code_ref_added"})", "missing field `codeRef`"},
      {R"({"type":"code_ref_added","codeRef":["r","p",null,null,null,null]})",
       "invalid length 6, expected 5 elements in sequence"},
      {R"({"type":"code_ref_added","codeRef":["r","p"]})", "invalid length 2, expected struct CodeRef with 5 elements"},
      {R"({"type":"code_ref_added","codeRef":{"repo":"r","path":"p","path":"q"}})", "duplicate field `path`"},
      {R"({"type":"code_ref_removed","repo":"r","path":"p"})",
       R"({"type":"code_ref_removed","repo":"r","path":"p","symbol":null})"},
      {R"({"type":"tool_call_resolved","toolName":"Bash"})", "missing field `decision`"},
      {R"({"type":"tool_call_resolved"})", "missing field `toolName`"},
      {R"({"type":"tool_call_resolved","toolName":"Bash","decision":3})",
       "invalid type: integer `3`, expected string or map"},
      {R"({"type":"tool_call_resolved","toolName":"Bash","decision":null})",
       "invalid type: null, expected string or map"},
      {R"({"type":"tool_call_resolved","toolName":"Bash","decision":"maybe"})",
       "unknown variant `maybe`, expected one of `auto_accepted`, `user_accepted`, `denied`"},
      // Commits, pull requests, merges and rebases.
      {R"({"type":"commit_recorded","repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","committedAt":0})",
       "missing field `files`"},
      {R"({"type":"commit_recorded","repo":"r","shortSha":"s","message":"m","files":[],"committedAt":0})",
       "missing field `sha`"},
      {R"(["commit_recorded","r","s","s","m","a",[]])",
       "invalid length 6, expected struct variant EventPayload::CommitRecorded with 7 elements"},
      {R"(["commit_recorded","r","s","s","m","a",[],0,1])", "invalid length 8, expected 7 elements in sequence"},
      {R"(["commit_recorded","r","s","s","m","a",[],1.5])", "invalid type: floating point `1.5`, expected i64"},
      {R"(["commit_recorded","r","s","s","m","a",[2],1])", "invalid type: integer `2`, expected a string"},
      {R"({"type":"commit_recorded","repo":"r","sha":"s","sha":"t"})", "duplicate field `sha`"},
      {R"({"type":"commit_recorded","repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","files":[],"committedAt":0,"branch":"b"})",
       R"({"type":"commit_recorded","repo":"r","sha":"s","shortSha":"s","message":"m","author":"a","files":[],"committedAt":0})"},
      {R"({"type":"pr_created","repo":"r","url":"u","number":"12"})", R"(invalid type: string "12", expected i64)"},
      {R"({"type":"merged","summary":"s"})", R"({"type":"merged","summary":"s","commits":[]})"},
      {R"(["merged","s"])", R"({"type":"merged","summary":"s","commits":[]})"},
      {R"({"type":"merged","summary":"s","commits":null})", "invalid type: null, expected a sequence"},
      {R"(["merged"])", "invalid length 0, expected struct variant EventPayload::Merged with 2 elements"},
      {R"(["merged","s",[],1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["merged","s",[{"repo":"r","sha":"","shortSha":""}]])", "missing field `fastForward`"},
      {R"(["merged","s",[["r","",""]]])", "invalid length 3, expected struct MergeRecord with 4 elements"},
      {R"(["merged","s",[["r","","",true,1]]])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["merged","s",["x"]])", R"(invalid type: string "x", expected struct MergeRecord)"},
      {R"(["merged","s",[["r","a","b",true]]])",
       R"({"type":"merged","summary":"s","commits":[{"repo":"r","sha":"a","shortSha":"b","fastForward":true}]})"},
      {R"({"type":"rebased","base":"m","ai":true,"repo":null})", R"({"type":"rebased","base":"m","ai":true})"},
      {R"({"type":"rebased","base":"m"})", "missing field `ai`"},
      {R"({"type":"rebased"})", "missing field `base`"},
      {R"({"type":"rebased","base":"m","ai":1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["rebased","m",true])", R"({"type":"rebased","base":"m","ai":true})"},
      {R"(["rebased","m",false,"r"])", R"({"type":"rebased","base":"m","ai":false,"repo":"r"})"},
      {R"(["rebased","m"])", "invalid length 1, expected struct variant EventPayload::Rebased with 5 elements"},
      {R"(["rebased","m",true,null,null,null,1])", "invalid length 6, expected 5 elements in sequence"},
  };
  // Number rows fail by kind or by range: 9223372036854775808 is one above the largest i64 and
  // 4294967296 one above the largest u32, both refused by value, while 5.0 is refused by type
  // although it is whole. -0 counts as floating point too. Enum fields take a name or a map keyed
  // by that name, as in {"done":{}}, and null is refused unless the field is optional.
  for (const auto& [input, result] : rows) EXPECT_EQ(reread(input), result) << input;
}

// JSON text must be UTF-8, but payload strings such as commit messages and file names can hold
// other bytes. Both writers replace those bytes instead of failing, and each form is checked in
// its own way.
TEST(EventPayloadWriting, InvalidUtf8IsReplacedInBothForms) {
  // Byte e9 opens a three-byte sequence that is not continued, and ff can't occur in UTF-8 at all.
  // One sits in a plain field and the other in a list entry, so both places are covered. The hex
  // escape ends at the dot because that is no hex digit; a letter from a to f there would join the
  // escape.
  const EventPayload payload = CommitRecorded{"app", "s", "s", "caf\xe9", "Sam", {"bad\xff.txt"}, 0};
  const std::string compact = event_payload_to_json(payload);
  // The bytes ef bf bd are U+FFFD, the replacement character, in UTF-8. It takes the place of the
  // bad byte, and the text before it stays.
  EXPECT_NE(compact.find("caf\xef\xbf\xbd"), std::string::npos);
  EXPECT_NE(compact.find("bad\xef\xbf\xbd.txt"), std::string::npos);
  // Only success is checked: the text read back holds U+FFFD and so differs from the payload that
  // was written.
  EXPECT_TRUE(read_event_payload(compact));
  // dump throws on invalid UTF-8 under its default settings, so passing shows that the strings
  // were repaired while the tree was built, not later by a writer.
  EXPECT_NO_THROW(event_payload_to_value(payload).dump());
}

}  // namespace
}  // namespace corvanite
