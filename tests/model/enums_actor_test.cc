// Enumeration values in the three reading modes, and the actor's tagged forms.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model/actor.h"
#include "model/enums.h"
#include "model/json_fields.h"
#include "read_outcome.h"

namespace corvanite {
namespace {

using testing::outcome;

// One enumeration value read from `text` in each of the three modes.
template <class E>
struct Modes {
  // One rendered outcome per mode: `text` is read straight from the input, `buffered` goes through
  // a JsonValue first, and `value` starts from an nlohmann::json tree. They are kept apart because
  // the modes can differ in wording and even in what they accept.
  std::string text;
  std::string buffered;
  std::string value;
};

// The leading "=" separates an accepted value from an error message, so one string comparison
// covers both: TaskState::Done gives "=done", a failure gives its display text.
template <class E>
std::string enum_outcome(const std::expected<E, JsonError>& result) {
  return result ? "=" + std::string(wire_name(*result)) : result.error().display();
}

// The input must be well-formed JSON even when the enumeration is expected to refuse it, since
// nlohmann::json::parse throws on malformed text and would end the test.
template <class E>
Modes<E> read_in_every_mode(std::string_view input) {
  Modes<E> modes;
  modes.text = enum_outcome(json_detail::read_document<E>(input));
  JsonValue buffered;
  JsonTextReader reader(input);
  // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(reader.read_value(buffered)) << input;
  E value{};
  json_detail::Reading reading;
  auto status = json_detail::JsonCodec<E>::read_tree(buffered, value, {}, reading);
  // The status carries only success or an error, so it is joined with `value` here to share
  // enum_outcome. `value` is used only when the status reports success.
  modes.buffered = enum_outcome(status ? std::expected<E, JsonError>(value) : std::unexpected(status.error()));
  modes.value = enum_outcome(json_detail::read_value_tree<E>(nlohmann::json::parse(input)));
  return modes;
}

TEST(Enumerations, ReadInEveryMode) {
  struct Row {
    std::string input;
    std::string text, buffered, value;
  };
  // Only the text column carries positions. An empty map as content is accepted as unit in
  // buffered mode alone. With two keys, text mode fails at column 14, the comma after the first
  // null, while the other modes reject the whole map for not having a single key.
  const Row rows[] = {
      {R"("in_progress")", "=in_progress", "=in_progress", "=in_progress"},
      {R"({"done": null})", "=done", "=done", "=done"},
      {R"({"done": {}})", "invalid type: map, expected unit at line 1 column 9", "=done",
       "invalid type: map, expected unit"},
      {R"({"done": 5})", "invalid type: integer `5`, expected unit at line 1 column 10",
       "invalid type: integer `5`, expected unit", "invalid type: integer `5`, expected unit"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map",
       "invalid type: null, expected string or map"},
      {"3", "expected value at line 1 column 1", "invalid type: integer `3`, expected string or map",
       "invalid type: integer `3`, expected string or map"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {R"({"todo": null, "done": null})", "expected value at line 1 column 14",
       "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {R"({"Done": null})",
       "unknown variant `Done`, expected one of `backlog`, `todo`, `planning`, `in_progress`, `in_review`, "
       "`changes_requested`, `needs_attention`, `done`, `canceled` at line 1 column 7",
       "unknown variant `Done`, expected one of `backlog`, `todo`, `planning`, `in_progress`, `in_review`, "
       "`changes_requested`, `needs_attention`, `done`, `canceled`",
       "unknown variant `Done`, expected one of `backlog`, `todo`, `planning`, `in_progress`, `in_review`, "
       "`changes_requested`, `needs_attention`, `done`, `canceled`"},
  };
  for (const Row& row : rows) {
    const auto modes = read_in_every_mode<TaskState>(row.input);
    EXPECT_EQ(modes.text, row.text) << row.input;
    EXPECT_EQ(modes.buffered, row.buffered) << row.input;
    EXPECT_EQ(modes.value, row.value) << row.input;
  }
}

// The list of accepted names changes wording with its length: two names are joined by "or", more
// are introduced by "one of".
TEST(Enumerations, NamesAreCaseSensitiveAndListedInOrder) {
  EXPECT_EQ(read_in_every_mode<Priority>(R"("Low")").value,
            "unknown variant `Low`, expected one of `none`, `low`, `medium`, `high`, `urgent`");
  EXPECT_EQ(read_in_every_mode<CommentKind>(R"("note")").buffered,
            "unknown variant `note`, expected `question` or `answer`");
  EXPECT_EQ(read_in_every_mode<ToolCallDecision>(R"("denied")").text, "=denied");
}

// The public readers of the command arguments newState and priority.
TEST(Enumerations, CommandArgumentReaders) {
  EXPECT_EQ(task_state_from_value(nlohmann::json("in_progress")), TaskState::InProgress);
  EXPECT_EQ(task_state_from_value(nlohmann::json::parse(R"({"done":null})")), TaskState::Done);
  // These messages match the value mode, with no line or column, because a parsed tree keeps no
  // source positions.
  EXPECT_EQ(priority_from_value(nlohmann::json(3)).error().display(),
            "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(priority_from_value(nlohmann::json::parse(R"({"low":null,"high":null})")).error().display(),
            "invalid value: map, expected map with a single key");
}

TEST(Enumerations, WireNamesBothWays) {
  // The cast relies on the enumerators running from 0 without gaps, with one entry in the names
  // table for each.
  for (std::size_t i = 0; i < EnumNames<TaskState>::names.size(); ++i) {
    const auto state = static_cast<TaskState>(i);
    EXPECT_EQ(task_state_from_name(task_state_name(state)), state);
  }
  // The round trip above would still pass if two names were swapped in the table, so a concrete
  // pairing is pinned as well.
  EXPECT_EQ(task_state_name(TaskState::ChangesRequested), "changes_requested");
  EXPECT_EQ(priority_from_name("urgent"), Priority::Urgent);
  EXPECT_EQ(tool_call_decision_name(ToolCallDecision::AutoAccepted), "auto_accepted");
  EXPECT_EQ(tool_call_decision_to_value(ToolCallDecision::AutoAccepted), nlohmann::json("auto_accepted"));
  EXPECT_FALSE(comment_kind_from_name("Answer"));
}

// An actor is accepted as an object with its keys in either order or as an array of exactly two
// elements, kind then id. Unknown fields are skipped.
TEST(ActorForms, Read) {
  struct Row {
    std::string input;
    std::string result;  // the compact text read back, or the error
  };
  // When id comes first, a bad id is reported where the kind value ends: in
  // {"id":5,"kind":"agent"} the 5 sits at column 7 but the error names column 22. User and system
  // accept a null or absent id, while an agent needs a string. A null id still counts as seen, so
  // a second one is a duplicate.
  const Row rows[] = {
      {R"({"kind":"agent","id":"a1"})", R"({"kind":"agent","id":"a1"})"},
      {R"({"id":"a1","kind":"agent"})", R"({"kind":"agent","id":"a1"})"},
      {R"({"kind":"agent","note":{"x":[1]},"id":"a1"})", R"({"kind":"agent","id":"a1"})"},
      {R"({"kind":"user","id":null})", R"({"kind":"user"})"},
      {R"({"id":null,"kind":"system"})", R"({"kind":"system"})"},
      {R"({"kind":{"system":null}})", R"({"kind":"system"})"},
      {R"(["system", null])", R"({"kind":"system"})"},
      {R"(["agent", "a1"])", R"({"kind":"agent","id":"a1"})"},
      {R"({"kind":"user","id":"x"})",
       R"(invalid type: string "x", expected unit variant Actor::User at line 1 column 23)"},
      {R"({"id":"x","kind":"system"})",
       R"(invalid type: string "x", expected unit variant Actor::System at line 1 column 25)"},
      {R"({"id":5,"kind":"agent"})", "invalid type: integer `5`, expected a string at line 1 column 22"},
      {R"({"kind":"agent","id":null})", "invalid type: null, expected a string at line 1 column 25"},
      {R"({"kind":"agent"})", "missing field `id` at line 1 column 16"},
      {R"({"id":"a"})", "missing field `kind` at line 1 column 10"},
      {"{}", "missing field `kind` at line 1 column 2"},
      {R"({"kind":"user","kind":"user"})", "duplicate field `kind` at line 1 column 21"},
      {R"({"id":null,"id":null})", "duplicate field `id` at line 1 column 15"},
      {R"({"kind":"agent","id":"a","id":"b"})", "duplicate field `id` at line 1 column 29"},
      {R"({"kind":"bot"})", "unknown variant `bot`, expected one of `user`, `agent`, `system` at line 1 column 13"},
      {R"({"kind":1})", "expected value at line 1 column 9"},
      {R"({"kind":null})", "expected value at line 1 column 9"},
      {R"(["system"])", "invalid length 1, expected adjacently tagged enum Actor at line 1 column 10"},
      {"[]", "invalid length 0, expected adjacently tagged enum Actor at line 1 column 2"},
      {R"([{"user":null},null])", "invalid type: map, expected variant identifier at line 1 column 1"},
      {R"(["user",null,1])", "trailing characters at line 1 column 14"},
      {R"("user")", R"(invalid type: string "user", expected adjacently tagged enum Actor at line 1 column 6)"},
  };
  for (const Row& row : rows) {
    const auto actor = read_actor(row.input);
    // Writing the actor back brings each accepted form to one spelling, so the array ["agent",
    // "a1"] is compared as {"kind":"agent","id":"a1"}.
    EXPECT_EQ(actor ? actor_to_json(*actor) : actor.error().display(), row.result) << row.input;
  }
}

// The comparison is on exact text, so kind must come before id, and an actor without an id omits
// the key instead of writing null.
TEST(ActorForms, WriteCarriesIdForAgentsOnly) {
  EXPECT_EQ(actor_to_json(Actor::user()), R"({"kind":"user"})");
  EXPECT_EQ(actor_to_json(Actor::system()), R"({"kind":"system"})");
  EXPECT_EQ(actor_to_json(Actor::agent("t-1")), R"({"kind":"agent","id":"t-1"})");
}

}  // namespace
}  // namespace corvanite
