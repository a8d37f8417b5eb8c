// The twelve edit commands through the dispatcher: the one event each records (its
// payload as list_events shows it), the task it answers, the cleaning of the model
// name, and the error for an unknown task.
#include <set>
#include <string>

#include "task_fixture.h"

namespace corvanite::testing {
namespace {

using nlohmann::json;

using TaskEditCommands = TaskCommandsTest;

// One call with what it must leave behind: the event payload and the task field. The arguments
// omit the project and task ids, which task_args adds at the call.
struct EditCase {
  std::string command;
  json arguments;
  json payload;      // the recorded event's payload
  std::string field; // the task field the edit shows in
  json shown;        // its value in the answered task
};

TEST_F(TaskEditCommands, EachEditRecordsOneEventAndAnswersTheTaskWithIt) {
  const json code_ref = {{"repo", "api"}, {"path", "src/a.rs"}, {"symbol", "run"}, {"authoredSha", "abc"},
                         {"lineHint", 7}};
  const std::string kBlanks = " \t\xE2\x80\x83\n";  // U+2003 EM SPACE is white space too
  // The cases share one task and run in this order, so later ones build on earlier ones: Bug is
  // added before it is removed, and so is the code reference. An edit that changes nothing still
  // records its event, as the second change_state and the removal of gone.rs show. An empty string
  // stays empty for title, assignee and initiative, but a model that is empty once trimmed becomes
  // null. An initiative or symbol left out of the arguments is recorded as null.
  const EditCase cases[] = {
      {"set_title", {{"title", ""}}, {{"type", "title_changed"}, {"title", ""}}, "title", ""},
      {"set_title", {{"title", " Spaced "}}, {{"type", "title_changed"}, {"title", " Spaced "}}, "title", " Spaced "},
      {"set_description", {{"description", "Body\n**md**"}},
       {{"type", "description_changed"}, {"description", "Body\n**md**"}}, "description", "Body\n**md**"},
      {"change_state", {{"newState", "in_review"}}, {{"type", "state_changed"}, {"state", "in_review"}}, "state",
       "in_review"},
      {"change_state", {{"newState", "in_review"}}, {{"type", "state_changed"}, {"state", "in_review"}}, "state",
       "in_review"},
      {"set_priority", {{"priority", "urgent"}}, {{"type", "priority_changed"}, {"priority", "urgent"}}, "priority",
       "urgent"},
      {"set_assignee", {{"assignee", ""}}, {{"type", "assignee_changed"}, {"assignee", ""}}, "assignee", ""},
      {"set_assignee", {{"assignee", nullptr}}, {{"type", "assignee_changed"}, {"assignee", nullptr}}, "assignee",
       nullptr},
      {"set_initiative", {{"initiative", "Q3"}}, {{"type", "initiative_changed"}, {"initiative", "Q3"}}, "initiative",
       "Q3"},
      {"set_initiative", {{"initiative", ""}}, {{"type", "initiative_changed"}, {"initiative", ""}}, "initiative", ""},
      {"set_initiative", json::object(), {{"type", "initiative_changed"}, {"initiative", nullptr}}, "initiative",
       nullptr},
      {"set_task_model", {{"model", " opus \n"}}, {{"type", "model_changed"}, {"model", "opus"}}, "model", "opus"},
      {"set_task_model", {{"model", kBlanks}}, {{"type", "model_changed"}, {"model", nullptr}}, "model", nullptr},
      {"set_task_model", {{"model", ""}}, {{"type", "model_changed"}, {"model", nullptr}}, "model", nullptr},
      {"set_task_model", {{"model", nullptr}}, {{"type", "model_changed"}, {"model", nullptr}}, "model", nullptr},
      {"add_label", {{"label", "Bug"}}, {{"type", "label_added"}, {"label", "Bug"}}, "labels", {"Bug"}},
      {"remove_label", {{"label", "Bug"}}, {{"type", "label_removed"}, {"label", "Bug"}}, "labels", json::array()},
      {"add_code_ref", {{"codeRef", code_ref}}, {{"type", "code_ref_added"}, {"codeRef", code_ref}}, "codeRefs",
       {code_ref}},
      {"remove_code_ref", {{"repo", "api"}, {"path", "src/a.rs"}, {"symbol", "run"}},
       {{"type", "code_ref_removed"}, {"repo", "api"}, {"path", "src/a.rs"}, {"symbol", "run"}}, "codeRefs",
       json::array()},
      {"remove_code_ref", {{"repo", "api"}, {"path", "gone.rs"}},
       {{"type", "code_ref_removed"}, {"repo", "api"}, {"path", "gone.rs"}, {"symbol", nullptr}}, "codeRefs",
       json::array()},
  };
  const std::string task = create_task_id("Edited");
  // Creating the task was event 1. The first case raises seq to 2 and expects two events, the last
  // with seq 2; after twenty cases there are 21.
  std::int64_t seq = 1;
  for (const EditCase& c : cases) {
    const std::string shown = c.command + " " + c.arguments.dump();
    const json answered = driver_.ok(c.command, task_args(task, c.arguments));
    EXPECT_EQ(answered.at(c.field), c.shown) << shown;
    const json events = driver_.ok("list_events", task_args(task));
    // The increment sits inside the assertion, which evaluates it once, so the checks below
    // already use the new value.
    ASSERT_EQ(events.size(), static_cast<std::size_t>(++seq)) << shown << ": one event per call";
    EXPECT_EQ(events.back().at("payload"), c.payload) << shown;
    EXPECT_EQ(events.back().at("seq"), seq) << shown;
    // Whole objects are compared, so an actor with a further key would fail.
    EXPECT_EQ(events.back().at("actor"), json({{"kind", "user"}})) << shown;
    EXPECT_EQ(driver_.ok("get_task", task_args(task)), answered) << shown << ": the answer is the stored task";
  }
}

// The answer is the folded task with the fields a read adds, not a read of the row:
// it must say what a read says, byte for byte.
TEST_F(TaskEditCommands, AnEditAnswersTheSubTaskCountAndPendingNumberAsAReadDoes) {
  // Linking comes before the tasks are created, so that they get pending numbers; with that and
  // two children, neither checked field has the value that a plain local task would show.
  link_to_cloud("cloud-1", "http://127.0.0.1:9");
  const std::string parent = create_task_id("Parent");
  create_task_id("Child one", parent);
  create_task_id("Child two", parent);
  const auto answered = driver_.call("set_title", task_args(parent, {{"title", "Renamed parent"}}));
  ASSERT_TRUE(answered.ok) << answered.text;
  EXPECT_EQ(answered.value.at("childCount"), 2);
  EXPECT_EQ(answered.value.at("numberPending"), true);
  // Text is compared so that a difference in key order fails as well.
  EXPECT_EQ(driver_.call("get_task", task_args(parent)).text, answered.text);
}

TEST_F(TaskEditCommands, CommentsArePlainWithAFreshIdEachTime) {
  const std::string task = create_task_id("Discussed");
  driver_.ok("add_comment", task_args(task, {{"body", "Same words"}}));
  // The second reply holds both comments, so one answer is enough to compare their ids.
  const json comments = driver_.ok("add_comment", task_args(task, {{"body", "Same words"}})).at("comments");
  ASSERT_EQ(comments.size(), 2u);
  // Two equal ids would collapse into one entry and leave the set with size 1.
  std::set<std::string> ids;
  for (const json& comment : comments) {
    EXPECT_EQ(comment.at("body"), "Same words");
    EXPECT_EQ(comment.at("author"), json({{"kind", "user"}}));
    EXPECT_FALSE(comment.contains("kind")) << "a plain comment has no kind";
    ids.insert(comment.at("id").get<std::string>());
  }
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids.begin()->size(), 36u);
  // The second comment is last both in the task and in the event list, which is how its event is
  // matched to it; the id in the event must be the one in the task.
  const json payload = driver_.ok("list_events", task_args(task)).back().at("payload");
  EXPECT_FALSE(payload.contains("kind")) << "a plain comment's kind is left out of the event";
  EXPECT_EQ(payload.at("commentId"), comments.back().at("id"));
}

TEST_F(TaskEditCommands, AnUnknownTaskIsRefusedAndNothingIsRecorded) {
  EXPECT_EQ(driver_.error("set_title", task_args("no-such-task", {{"title", "x"}})), "task not found: no-such-task");
  EXPECT_EQ(driver_.error("add_comment", task_args("no-such-task", {{"body", "x"}})), "task not found: no-such-task");
  // list_events answers an unknown task with an empty array where get_task gives an error, so it
  // can show that neither refused edit stored an event under that id.
  EXPECT_EQ(driver_.ok("list_events", task_args("no-such-task")), json::array());
}

}  // namespace
}  // namespace corvanite::testing
