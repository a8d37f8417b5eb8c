// The label catalogue, a task's history and usage, the projection rebuild and the two
// transcript reads, through the dispatcher: their JSON forms (keys in declared order),
// orders and error texts.
#include <string>

#include "model/json_writer.h"
#include "store/planning_file.h"
#include "store/project_store.h"
#include "store/usage.h"
#include "support/transcript_fixture.h"
#include "task_fixture.h"

namespace corvanite::testing {
namespace {

using nlohmann::json;

using TaskHistoryCommands = TaskCommandsTest;

// A task holds a label by its name, while the catalogue entry is deleted by its id. The test rests
// on that split: it deletes the entry "gamma" under a task that carries it, then works with the
// name that stays on the task.
TEST_F(TaskHistoryCommands, LabelsAreACatalogueByNameThatTasksDoNotDependOn) {
  EXPECT_EQ(driver_.call("list_labels", args()).text, "[]");
  const auto created = driver_.call("create_label", args({{"name", "gamma"}, {"color", "not a colour"}}));
  ASSERT_TRUE(created.ok) << created.text;
  const std::string id = created.value.at("id");
  EXPECT_EQ(id.size(), 36u);
  // The raw reply is compared because nlohmann::json sorts object keys when it parses, so the
  // parsed value could not show that name comes before color. The colour is deliberately no valid
  // colour and comes back as given.
  EXPECT_EQ(created.text, R"({"id":")" + id + R"(","name":"gamma","color":"not a colour"})");
  driver_.ok("create_label", args({{"name", "Beta"}, {"color", "#00f"}}));
  driver_.ok("create_label", args({{"name", "alpha"}, {"color", "#0f0"}}));
  // "beta" is accepted beside "Beta", and with the same colour, so names are unique by exact case
  // and colours need not be unique. The next call repeats "Beta" exactly and is refused, even
  // though its colour differs.
  driver_.ok("create_label", args({{"name", "beta"}, {"color", "#00f"}}));
  EXPECT_EQ(driver_.error("create_label", args({{"name", "Beta"}, {"color", "#fff"}})),
            "database error: UNIQUE constraint failed: labels.name");
  const std::vector<std::string> listed = texts_at(driver_.ok("list_labels", args()), "/name");
  // The refused duplicate left no row, hence four. In plain byte order "Beta" would come first,
  // since capitals sort before small letters; "alpha" at the front shows that case is ignored.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed.front(), "alpha");
  EXPECT_EQ(listed.back(), "gamma") << "ASCII letters ordered without regard to case";

  const std::string task = create_task_id("Labelled");
  driver_.ok("add_label", task_args(task, {{"label", "gamma"}}));
  EXPECT_EQ(driver_.ok("delete_label", args({{"labelId", id}})), nullptr);
  // Deleting is not idempotent: a second delete with the same id is an error that names the id.
  EXPECT_EQ(driver_.error("delete_label", args({{"labelId", id}})), "label not found: " + id);
  EXPECT_EQ(texts_at(driver_.ok("list_labels", args()), "/name"), (std::vector<std::string>{"alpha", "Beta", "beta"}));
  EXPECT_EQ(driver_.ok("get_task", task_args(task)).at("labels"), json({"gamma"})) << "the task keeps the name";
  // The name can still be taken off the task although the catalogue no longer has it. Otherwise a
  // deleted label would be stuck on its tasks.
  EXPECT_EQ(driver_.ok("remove_label", task_args(task, {{"label", "gamma"}})).at("labels"), json::array());
}

TEST_F(TaskHistoryCommands, HistoryIsTheTasksEventsInMergeOrder) {
  const std::string task = create_task_id("Tracked");
  driver_.ok("set_priority", task_args(task, {{"priority", "high"}}));
  driver_.ok("change_state", task_args(task, {{"newState", "done"}}));
  const auto reply = driver_.call("list_events", task_args(task));
  ASSERT_TRUE(reply.ok) << reply.text;
  ASSERT_EQ(reply.value.size(), 3u);
  const json& created = reply.value.at(0);
  // parentId is written as an explicit null for a top-level task, not left out; comparing the
  // whole payload would fail on a missing key.
  EXPECT_EQ(created.at("payload"), json({{"type", "task_created"}, {"number", 1}, {"title", "Tracked"}, {"parentId", nullptr}}));
  EXPECT_EQ(created.at("taskId"), task);
  EXPECT_TRUE(reply.text.starts_with(R"([{"id":")")) << reply.text;
  // Neighbours are compared as (wall, counter) pairs, so two events with an equal wall value are
  // still ordered by the counter: (1000, 0) comes before (1000, 1). The strict comparison also
  // rules out two events sharing a stamp.
  for (std::size_t i = 1; i < reply.value.size(); ++i) {
    const json& before = reply.value.at(i - 1).at("hlc");
    const json& after = reply.value.at(i).at("hlc");
    EXPECT_LT(std::make_pair(before.at("wall").get<std::int64_t>(), before.at("counter").get<std::int64_t>()),
              std::make_pair(after.at("wall").get<std::int64_t>(), after.at("counter").get<std::int64_t>()));
  }
  // An unknown task reads as an empty history, not as an error, unlike an unknown cursor in the
  // paging test.
  EXPECT_EQ(driver_.ok("list_events", task_args("no-such-task")), json::array());
}

// A long history is read in pages: the newest few, those before the oldest held,
// those after the newest held; each page in merge order and the pages joining up.
TEST_F(TaskHistoryCommands, HistoryIsReadInPagesFromEitherEnd) {
  const std::string task = create_task_id("Paged");
  // Six renames after the creation event give seven events, at indexes 0 to 6, which the cases
  // below use as cursors.
  for (int i = 0; i < 6; ++i) driver_.ok("set_title", task_args(task, {{"title", "Title " + std::to_string(i)}}));
  const std::vector<std::string> all = texts_at(driver_.ok("list_events", task_args(task)), "/id");
  ASSERT_EQ(all.size(), 7u);
  const auto ids = [&](const json& extra) { return texts_at(driver_.ok("list_events", task_args(task, extra)), "/id"); };
  // The range is half open, like the iterators it is built from: slice(4, 7) is events 4, 5 and 6.
  const auto slice = [&](std::size_t from, std::size_t to) {
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
  };

  struct Case {
    const char* what;
    json extra;
    std::vector<std::string> expected;
  };
  // Both cursors leave out the event they name. A limit with before keeps the events nearest the
  // cursor: before event 4 with limit 3 gives 1, 2 and 3, not 0, 1 and 2. Taking the oldest of the
  // page as the next before cursor therefore joins the pages without a gap or a repeat, ending
  // with event 0 alone.
  const std::vector<Case> cases = {
      {"the newest three", {{"limit", 3}}, slice(4, 7)},
      {"more than there are", {{"limit", 50}}, all},
      {"the three before the oldest of those", {{"before", all[4]}, {"limit", 3}}, slice(1, 4)},
      {"the last page, shorter", {{"before", all[1]}, {"limit", 3}}, slice(0, 1)},
      {"before the first: none", {{"before", all[0]}, {"limit", 3}}, {}},
      {"everything after one", {{"after", all[4]}}, slice(5, 7)},
      {"after the newest: none", {{"after", all[6]}}, {}},
      {"between two", {{"after", all[1]}, {"before", all[5]}}, slice(2, 5)},
      {"explicit nulls are the whole log", {{"after", nullptr}, {"before", nullptr}, {"limit", nullptr}}, all},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.extra), c.expected) << c.what;

  const std::string other = create_task_id("Other");
  // This event does exist, so the error shows that a cursor is looked up within the task's own
  // log.
  const std::string foreign = texts_at(driver_.ok("list_events", task_args(other)), "/id").at(0);
  EXPECT_EQ(driver_.error("list_events", task_args(task, {{"after", foreign}})), "event not found: " + foreign)
      << "a cursor of another task's log";
  EXPECT_EQ(driver_.error("list_events", task_args(task, {{"before", "no-such-event"}, {"limit", 3}})),
            "event not found: no-such-event");
  EXPECT_FALSE(driver_.call("list_events", task_args(task, {{"limit", -1}})).ok);
}

TEST_F(TaskHistoryCommands, UsageIsZeroWithoutSessionsAndSumsTheSessionsTranscripts) {
  const std::string task = create_task_id("Agent work");
  EXPECT_EQ(driver_.call("task_usage", task_args(task)).text,
            R"({"inputTokens":0,"outputTokens":0,"cacheCreationTokens":0,"cacheReadTokens":0,)"
            R"("totalCostUsd":0.0,"byModel":[]})");

  // The transcript is tied to the task only through the session id: the file is written for
  // "session-1", and start_session then records that same id on the task.
  write_live_transcript(env_.home(), "session-1",
                        R"({"uuid":"u1","message":{"id":"m1","model":"claude-sonnet-4","usage":)"
                        R"({"input_tokens":1000,"output_tokens":200,"cache_creation_input_tokens":30,)"
                        R"("cache_read_input_tokens":4}}})"
                        "\n");
  start_session(task, "session-1");
  const TokenCounts tokens{1000, 200, 30, 4};
  const double cost = usage_cost_usd("claude-sonnet-4", tokens);
  // The expected cost goes through the JSON writer so that its digits match the reply's text
  // exactly. Since it also comes from usage_cost_usd, the test holds the reporting of the cost,
  // not the price itself.
  JsonWriter shortest;
  shortest.double_value(cost);
  const std::string cost_text = shortest.take();
  // With one session and one model, the totals and the model's own entry carry the same figures,
  // so the text is used twice.
  const std::string figures = R"("inputTokens":1000,"outputTokens":200,"cacheCreationTokens":30,"cacheReadTokens":4,)";
  EXPECT_EQ(driver_.call("task_usage", task_args(task)).text,
            "{" + figures + R"("totalCostUsd":)" + cost_text + R"(,"byModel":[{"model":"claude-sonnet-4",)" +
                figures + R"("costUsd":)" + cost_text + "}]}");
}

TEST_F(TaskHistoryCommands, RebuildingTheProjectionGivesTheSameTasksBack) {
  const std::string parent = create_task_id("Parent");
  create_task_id("Child", parent);
  driver_.ok("add_comment", task_args(parent, {{"body", "kept"}}));
  const json board = driver_.ok("list_tasks", args());
  const json children = driver_.ok("list_all_subtasks", args());

  EXPECT_EQ(driver_.ok("rebuild_projections", args()), nullptr);
  EXPECT_EQ(driver_.ok("list_tasks", args()), board) << "an up-to-date projection reads the same";

  // The rows are deleted through a separately opened store, behind the commands. The empty list
  // that follows proves that list_tasks reads task_state, so the board can come back only through
  // the rebuild.
  auto emptied = open_project_store(project_);
  ASSERT_TRUE(emptied.has_value());
  ASSERT_TRUE(emptied->database().exec("DELETE FROM task_state"));
  EXPECT_EQ(driver_.ok("list_tasks", args()), json::array());
  EXPECT_EQ(driver_.ok("rebuild_projections", args()), nullptr);
  EXPECT_EQ(driver_.ok("list_tasks", args()), board);
  EXPECT_EQ(driver_.ok("list_all_subtasks", args()), children);
}

TEST_F(TaskHistoryCommands, TranscriptsAreReadFromTheirFilesInTheirOwnForms) {
  const std::string task = create_task_id("Planned");
  EXPECT_EQ(driver_.call("planning_transcript", task_args(task)).text, "[]");
  ASSERT_TRUE(append_planning_message(project_, task, {"user", "Plan it", 1}).has_value());
  ASSERT_TRUE(append_planning_message(project_, task, {"assistant", "Caf\xC3\xA9 first", 2}).has_value());
  EXPECT_EQ(driver_.call("planning_transcript", task_args(task)).text,
            "[{\"role\":\"user\",\"text\":\"Plan it\",\"at\":1},{\"role\":\"assistant\",\"text\":\"Caf\xC3\xA9 first\",\"at\":2}]");

  // The four lines cover content as a string, content as a list of blocks, and a bare 5, which is
  // valid JSON but no object.
  write_live_transcript(env_.home(), "session-9",
                        R"({"uuid":"a","type":"user","message":{"role":"user","content":"one"},"timestamp":"t1"})" "\n"
                        R"({"uuid":"b","message":{"role":"assistant","content":[{"type":"text","text":"two"}]}})" "\n"
                        "5\n"
                        R"({"uuid":"c","message":{"role":"user","content":"three"}})" "\n");
  const auto slice = [&](json bounds) {
    bounds["sessionId"] = "session-9";
    return driver_.call("transcript_slice", args(std::move(bounds))).text;
  };
  // The from bound is exclusive and the to bound inclusive, so a to b yields b alone. A timestamp
  // the line lacks is given as null.
  EXPECT_EQ(slice({{"from", "a"}, {"to", "b"}}), R"([{"uuid":"b","role":"assistant","text":"two","timestamp":null}])");
  // The bare 5 keeps its place as a record with a null uuid and the role "unknown"; that is also
  // why the unbounded read below counts four.
  EXPECT_EQ(slice({{"from", "b"}}),
            R"([{"uuid":null,"role":"unknown","text":"","timestamp":null},{"uuid":"c","role":"user","text":"three","timestamp":null}])");
  EXPECT_EQ(json::parse(slice(json::object())).size(), 4u);
  // Without from, the slice starts at the first line. The timestamp is passed on as text, since
  // "t1" is no date.
  EXPECT_EQ(json::parse(slice({{"to", "a"}})).at(0).at("timestamp"), "t1");
  EXPECT_EQ(driver_.call("transcript_slice", args({{"sessionId", "no-such-session"}})).text, "[]");
}

}  // namespace
}  // namespace corvanite::testing
