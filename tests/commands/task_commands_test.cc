// create_task, get_task and the three task lists through the dispatcher: numbering
// (local, provisional when cloud-linked), parents and sub-tasks, list orders, the
// permission flag filled from the MCP server, the error texts, and which commands wake
// the project's sync engine.
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "task_fixture.h"

namespace corvanite::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using TaskCommands = TaskCommandsTest;

std::vector<std::string> titles(const json& tasks) { return texts_at(tasks, "/title"); }

TEST_F(TaskCommands, CreateGivesLocalNumbersAndTheTaskAsStored) {
  const auto reply = driver_.call("create_task", args({{"title", "First"}}));
  ASSERT_TRUE(reply.ok) << reply.text;
  const json& task = reply.value;
  EXPECT_EQ(task.at("number"), 1);
  EXPECT_EQ(task.at("numberPending"), false);
  EXPECT_EQ(task.at("state"), "backlog");
  EXPECT_EQ(task.at("parentId"), nullptr);
  EXPECT_TRUE(reply.text.starts_with(R"({"id":")")) << "the Task's own key order";
  // Compared as text, so the create reply and a later read must agree in key order as well as in
  // values.
  EXPECT_EQ(driver_.call("get_task", task_args(task.at("id"))).text, reply.text);

  const json untitled = create_task("");
  EXPECT_EQ(untitled.at("title"), "") << "an empty title is accepted as sent";
  EXPECT_EQ(untitled.at("number"), 2);
  EXPECT_EQ(create_task("  spaced  ").at("title"), "  spaced  ");
}

TEST_F(TaskCommands, ACloudLinkedProjectGivesProvisionalNumbersAndAHalfLinkDoesNot) {
  // A cloud id with an empty second value is the half link: it counts as not linked, and the
  // number is final. Once both are set, the same project gives pending numbers, and the counter
  // goes on from the local 1 to a pending 2.
  link_to_cloud("cloud-1", "");
  EXPECT_EQ(create_task("half linked").at("numberPending"), false);
  link_to_cloud("cloud-1", "http://127.0.0.1:9");
  const json linked = create_task("linked");
  EXPECT_EQ(linked.at("numberPending"), true);
  EXPECT_EQ(linked.at("number"), 2) << "provisional numbers continue above the highest one";
}

TEST_F(TaskCommands, SubTasksAreListedUnderTheirParentsAndNeverOnTheBoard) {
  const std::string parent = create_task_id("Parent");
  const std::string child = create_task_id("Child", parent);
  const std::string grandchild = create_task_id("Grandchild", child);
  // A parent id that names no task is accepted as it stands. The orphan is therefore off the
  // board, which leaves out tasks with a parent id whether or not that parent exists, and is found
  // by asking for the sub-tasks of the missing id.
  const std::string orphan = create_task_id("Orphan", "no-such-parent");
  EXPECT_EQ(driver_.ok("get_task", task_args(child)).at("parentId"), parent);
  // The count covers direct children: the grandchild below Child does not raise it to 2.
  EXPECT_EQ(driver_.ok("get_task", task_args(parent)).at("childCount"), 1);

  EXPECT_EQ(titles(driver_.ok("list_tasks", args())), std::vector<std::string>{"Parent"});
  EXPECT_EQ(titles(driver_.ok("list_subtasks", args({{"parentId", parent}}))), std::vector<std::string>{"Child"});
  EXPECT_EQ(titles(driver_.ok("list_subtasks", args({{"parentId", "no-such-parent"}}))),
            std::vector<std::string>{"Orphan"});
  EXPECT_EQ(driver_.ok("list_subtasks", args({{"parentId", "nothing-here"}})), json::array());
  // Numbers run in creation order, so Child, Grandchild and Orphan are 2, 3 and 4 here, whatever
  // their depth.
  EXPECT_EQ(titles(driver_.ok("list_all_subtasks", args())),
            (std::vector<std::string>{"Child", "Grandchild", "Orphan"}))
      << "every depth, by number";
}

TEST_F(TaskCommands, TheBoardListsTheMostRecentlyUpdatedTaskFirst) {
  EXPECT_EQ(driver_.ok("list_tasks", args()), json::array());
  // Each write lands in a later millisecond than the one before.
  const auto next_millisecond = [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
  const std::string older = create_task_id("Older");
  // Without the pause both writes could carry the same time, and the update time would no longer
  // decide the order.
  next_millisecond();
  create_task_id("Newer");
  EXPECT_EQ(titles(driver_.ok("list_tasks", args())), (std::vector<std::string>{"Newer", "Older"}));
  next_millisecond();
  // The edit turns the list round, which a sort by creation time or number would not do.
  driver_.ok("set_title", task_args(older, {{"title", "Older, edited"}}));
  EXPECT_EQ(titles(driver_.ok("list_tasks", args())), (std::vector<std::string>{"Older, edited", "Newer"}));
}

TEST_F(TaskCommands, ReadsShowWhetherTheAgentWaitsForAPermissionExceptTheSubTaskList) {
  const std::string parent = create_task_id("Parent");
  const std::string child = create_task_id("Child", parent);
  const std::string idle = create_task_id("No session");
  start_session(parent);
  start_session(child, "session-2");
  set_waiting_for_permission(parent, true);
  set_waiting_for_permission(child, true);
  // The flag is set even for the task without a session, to show that a read fills it into an
  // existing session and does not create one.
  set_waiting_for_permission(idle, true);

  const auto waiting = [](const json& task) { return task.at("session").at("waitingForPermission"); };
  EXPECT_EQ(waiting(driver_.ok("get_task", task_args(parent))), true);
  const json board = driver_.ok("list_tasks", args());
  ASSERT_EQ(board.size(), 2u);
  for (const json& task : board) {
    if (task.at("id") == parent) EXPECT_EQ(waiting(task), true);
    else EXPECT_EQ(task.at("session"), nullptr) << "a task without a session stays as it is";
  }
  EXPECT_EQ(waiting(driver_.ok("list_all_subtasks", args()).at(0)), true);
  // The flag is not part of the stored task: reads fill it in, so the two answers that skip this
  // step show false while the flag is still set.
  EXPECT_EQ(waiting(driver_.ok("list_subtasks", args({{"parentId", parent}})).at(0)), false);
  EXPECT_EQ(waiting(driver_.ok("set_title", task_args(parent, {{"title", "P"}}))), false)
      << "an edit answers the task as stored";

  set_waiting_for_permission(parent, false);
  EXPECT_EQ(waiting(driver_.ok("get_task", task_args(parent))), false);
}

// What the page's own reads answer: the lists' tasks cut down to what the board
// draws, in the lists' order and with their permission flags, and the named tasks
// with their parents.
TEST_F(TaskCommands, TheSummariesAreTheListsWithoutWhatTheBoardDoesNotDraw) {
  const std::string parent = create_task_id("Parent");
  const std::string child = create_task_id("Child", parent);
  create_task_id("Other");
  // Either text alone is enough to break the 1200-character bound checked below if it leaked into
  // the summaries.
  driver_.ok("set_description", task_args(parent, {{"description", std::string(1500, 'd')}}));
  driver_.ok("add_comment", task_args(parent, {{"body", std::string(1200, 'c')}}));
  driver_.ok("add_label", task_args(child, {{"label", "ui"}}));
  start_session(parent);
  set_waiting_for_permission(parent, true);

  // Takes its argument by value and erases in the copy. Erasing an absent key does nothing, and
  // the equality checks below then demand that summaries carry exactly the remaining keys, with
  // the same values and in the same task order.
  const auto cut_down = [](json tasks) {
    for (json& task : tasks) {
      for (const char* left_out : {"description", "model", "comments", "planning", "mergeCommits", "pullRequests",
                                   "commits", "toolCallStats"}) {
        task.erase(left_out);
      }
    }
    return tasks;
  };
  const json summaries = driver_.ok("list_task_summaries", args());
  EXPECT_EQ(summaries, cut_down(driver_.ok("list_tasks", args())));
  // Gives null when no task has the id. The session check below also proves that the parent is in
  // the summaries, since at() on null throws; comparing two nulls would pass.
  const auto with_id = [](const json& tasks, const std::string& id) {
    for (const json& task : tasks) {
      if (task.at("id") == id) return task;
    }
    return json();
  };
  EXPECT_EQ(with_id(summaries, parent).at("session").at("waitingForPermission"), true) << summaries.dump();
  EXPECT_EQ(driver_.ok("list_all_subtask_summaries", args()), cut_down(driver_.ok("list_all_subtasks", args())));
  EXPECT_LT(driver_.call("list_task_summaries", args()).text.size(), 1200u) << "no description or comment in it";

  // Two ids go in and two tasks come out, but not the same two: the unknown id is dropped without
  // an error and the child's parent is added. They are looked up by id, so their order is not
  // fixed here.
  const json named = driver_.ok("get_task_summaries", args({{"taskIds", {child, "no-such-task"}}}));
  ASSERT_EQ(named.size(), 2u) << "with its parent";
  EXPECT_EQ(with_id(named, parent), with_id(summaries, parent));
  EXPECT_EQ(with_id(named, child), driver_.ok("list_all_subtask_summaries", args()).at(0));
  // An empty list asks for nothing; search_task_texts reads an empty list differently, as no
  // restriction.
  EXPECT_EQ(driver_.ok("get_task_summaries", args({{"taskIds", json::array()}})), json::array());
}

TEST_F(TaskCommands, TheSearchFindsTheTextInTheFieldsTheSummariesLeaveOut) {
  const std::string task = create_task_id("Login");
  create_task_id("Unrelated");
  driver_.ok("add_comment", task_args(task, {{"body", "nothing here"}}));
  driver_.ok("add_comment", task_args(task, {{"body", std::string(100, 'x') + " move to OAuth " + std::string(100, 'y')}}));
  const json found = driver_.ok("search_task_texts", args({{"query", "oauth"}, {"taskIds", json::array()}}));
  EXPECT_EQ(found.at("complete"), true) << found.dump();
  ASSERT_EQ(found.at("matches").size(), 1u) << found.dump();
  // The excerpt keeps 40 characters on each side of the match, which ignores case: 31 x and the 9
  // of " move to " before OAuth, one space and 39 y after it. The comment runs on beyond both
  // ends, hence the two cut flags.
  EXPECT_EQ(found.at("matches").at(0), (json{{"taskId", task},
                                             {"field", "comment"},
                                             {"text", std::string(31, 'x') + " move to OAuth " + std::string(39, 'y')},
                                             {"cutBefore", true},
                                             {"cutAfter", true}}));
  // With one task named, checked counts that one, and the search is complete although nothing
  // matched.
  EXPECT_EQ(driver_.ok("search_task_texts", args({{"query", "absent"}, {"taskIds", {task}}, {"limit", 1}})),
            (json{{"matches", json::array()}, {"checked", 1}, {"complete", true}}));
}

TEST_F(TaskCommands, UnknownProjectsAndTasksAreNamedInTheError) {
  EXPECT_EQ(driver_.error("create_task", {{"projectId", "no-such-project"}, {"title", "T"}}),
            "project not found: no-such-project");
  EXPECT_FALSE(fs::exists(env_.data_dir() / "projects" / "no-such-project")) << "no store opened for it";
  EXPECT_EQ(driver_.error("get_task", task_args("no-such-task")), "task not found: no-such-task");
  // An id with path parts gets the same answer as an unknown project.
  EXPECT_EQ(driver_.error("create_task", {{"projectId", "../escape"}, {"title", "T"}}),
            "project not found: ../escape");
  EXPECT_FALSE(driver_.call("list_tasks", {{"projectId", "../escape"}}).ok) << "never a path outside the data folder";
}

TEST_F(TaskCommands, OnlySuccessfulTaskWritesWakeTheSyncEngine) {
  const auto engine = add_sync_engine();
  const std::string task = create_task_id("Wakes");
  // consume_wake also clears the wake, so each check speaks for the commands since the one before
  // it.
  EXPECT_TRUE(consume_wake(*engine)) << "create_task";
  driver_.ok("change_state", task_args(task, {{"newState", "todo"}}));
  EXPECT_TRUE(consume_wake(*engine)) << "an edit";

  // Six commands run before a single check, so a failure there says that one of them woke the
  // engine but not which.
  driver_.error("set_title", task_args("no-such-task", {{"title", "x"}}));
  driver_.ok("get_task", task_args(task));
  driver_.ok("list_tasks", args());
  driver_.ok("create_label", args({{"name", "bug"}, {"color", "#f00"}}));
  driver_.ok("seed_demo_tasks", args());
  driver_.ok("rebuild_projections", args());
  EXPECT_FALSE(consume_wake(*engine)) << "failed edits, reads, labels, demo tasks and rebuilds wake nothing";
}

}  // namespace
}  // namespace corvanite::testing
