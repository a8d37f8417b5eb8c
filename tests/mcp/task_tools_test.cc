// The MCP tools as an agent calls them: the kind check, the read tools, and the write
// tools' events, actors, texts and announcements, on a real store and git worktree.
#include <fstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "mcp_fixture.h"
#include "mcp/tool_events.h"
#include "model/content_bounds.h"
#include "store/event_append.h"
#include "support/temp_folder.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace corvanite::testing {
namespace {

using Kind = SessionKind;

// Adds nothing to McpTest; it gives these tests their own suite name and FullTaskToolsTest a base.
class TaskToolsTest : public McpTest {};

// For a Coding or Planning session an unknown tool and a forbidden one get the same refusal. Only
// a Full session passes the kind check and reaches the lookup that says "unknown tool".
TEST_F(TaskToolsTest, KindCheckComesBeforeTheNameIsKnown) {
  EXPECT_EQ(call_error(Kind::Planning, "update_status", {{"status", "in_review"}}),
            "tool 'update_status' is not available to a Planning session");
  EXPECT_EQ(call_error(Kind::Coding, "no_such_tool"), "tool 'no_such_tool' is not available to a Coding session");
  EXPECT_EQ(call_error(Kind::Full, "no_such_tool"), "unknown tool: no_such_tool");
  // Without params or name: the empty name.
  auto coding = call_tool(*state_, session(Kind::Coding), nlohmann::json());
  ASSERT_FALSE(coding);
  EXPECT_EQ(coding.error().message(), "tool '' is not available to a Coding session");
  // An empty object and the null above are read alike, as a call of the tool with the empty name;
  // neither is an error of its own kind.
  auto full = call_tool(*state_, session(Kind::Full), nlohmann::json::object());
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message(), "unknown tool: ");
  // Without arguments: the first required argument is missing.
  auto bare = call_tool(*state_, session(Kind::Full), {{"name", "create_task"}});
  ASSERT_FALSE(bare);
  // Only the first missing argument is named, not a list of them.
  EXPECT_EQ(bare.error().message(), "missing required argument: title");
}

TEST_F(TaskToolsTest, GetTaskReadsTheOwnTaskForCodingAndTheNamedOneOtherwise) {
  const std::string other = create_task("Other");
  // A Coding session may pass another task's id, but it is ignored: the reply below is the
  // session's own task.
  auto result = call(Kind::Coding, "get_task", {{"task_id", other}});
  ASSERT_TRUE(result);
  // The extra braces make "content" an array with one object in it, as nlohmann reads a list of
  // key and value pairs as an object. Comparing dumps also pins the exact pretty-printed text
  // inside.
  EXPECT_EQ((*result).dump(), nlohmann::json({{"content", {{{"text", task_to_pretty_json(load(task_))}, {"type", "text"}}}}}).dump());
  EXPECT_EQ(nlohmann::json::parse(call_ok(Kind::Planning, "get_task", {{"task_id", other}}))["id"], other);
  // A task_id that is not a string counts as absent, and the session's own task is the fallback. A
  // string that names no task is an error instead, as the next call shows.
  EXPECT_EQ(nlohmann::json::parse(call_ok(Kind::Full, "get_task", {{"task_id", 7}}))["id"], task_);
  EXPECT_EQ(call_error(Kind::Full, "get_task", {{"task_id", "nope"}}), "task not found: nope");
  // Reading announces nothing, whether it succeeds or fails.
  EXPECT_EQ(count(events::kTaskUpdated), 0u);
}

// Agents call tools at the same time from their own threads, each on a connection of
// its own: every call succeeds, nothing is lost, and every reader sees the same task.
TEST_F(TaskToolsTest, ConcurrentCallsFromSeveralThreadsAllLandAndReadAlike) {
  constexpr int kThreads = 6;
  constexpr int kCallsEach = 10;
  // One slot per thread, each written by its own thread alone, so no lock is needed. The slots are
  // checked on the test's thread after the joins.
  std::vector<std::string> failures(kThreads);
  const auto in_threads = [&](const std::function<std::string(int, int)>& one_call) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop goes on changing it while the thread runs; the rest is
      // captured by reference and outlives the threads, which are joined before in_threads
      // returns. A thread stops at its first failure, so that message is not overwritten.
      threads.emplace_back([&, t] {
        for (int n = 0; n < kCallsEach && failures[t].empty(); ++n) failures[t] = one_call(t, n);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  };
  // Each thread writes a comment and reads the task back at once, so a write that other calls hide
  // or lose shows up here. The body is searched with its quotes, which makes it match a whole JSON
  // string and not part of another text.
  in_threads([&](int t, int n) -> std::string {
    const std::string body = std::to_string(t) + "-" + std::to_string(n);
    auto added = call(Kind::Coding, "add_comment", {{"body", body}});
    if (!added) return added.error().message();
    auto read = call(Kind::Full, "get_task", {{"task_id", task_}});
    if (!read) return read.error().message();
    return (*read)["content"][0]["text"].get<std::string>().find("\"" + body + "\"") == std::string::npos
               ? "the comment " + body + " is not in the task read after it"
               : "";
  });
  const auto types = event_types_after_creation(task_);
  // Counts what the log holds, not what the calls reported: 6 threads with 10 calls each must
  // leave 60 comments.
  EXPECT_EQ(std::count(types.begin(), types.end(), "comment_added"), kThreads * kCallsEach);

  // No call writes during the second round, so each reply has to equal this one text.
  const std::string expected = task_to_pretty_json(load(task_));
  in_threads([&](int, int) -> std::string {
    auto read = call(Kind::Full, "get_task", {{"task_id", task_}});
    if (!read) return read.error().message();
    return (*read)["content"][0]["text"] == expected ? "" : "a reply differs from the task as stored";
  });
}

TEST_F(TaskToolsTest, ListToolsShowChildrenAndTopLevelTasks) {
  EXPECT_EQ(call_ok(Kind::Coding, "list_subtasks"), "[]");
  const std::string child = create_task("Child", task_);
  const auto children = nlohmann::json::parse(call_ok(Kind::Coding, "list_subtasks"));
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0]["id"], child);
  // The child made above is missing from this list, which holds top-level tasks only.
  const auto roots = nlohmann::json::parse(call_ok(Kind::Planning, "list_tasks"));
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]["id"], task_);
}

// The cases run in order on one task. Each must add its event as the last one, with the session's
// agent as actor, and announce the task exactly once.
TEST_F(TaskToolsTest, SingleEventToolsRecordAsTheAgentAndAnnounce) {
  struct Case {
    std::string tool;
    nlohmann::json arguments;
    std::string text;
    std::string payload;  // the stored payload's compact JSON
  };
  // The cases hold the less obvious rules. A blank initiative is stored as null, while " Q3 "
  // keeps its spaces. A symbol that is not a string becomes null, while an empty string stays
  // empty. Removing a label that the task does not have still records an event. The add_comment
  // case leaves its payload empty, which skips the comparison, because the comment's id is new on
  // each run.
  const std::vector<Case> cases = {
      {"set_title", {{"title", "New"}}, "Title updated.", R"({"type":"title_changed","title":"New"})"},
      {"set_description", {{"description", ""}}, "Description updated.",
       R"({"type":"description_changed","description":""})"},
      {"set_priority", {{"priority", "high"}}, "Priority set to high.",
       R"({"type":"priority_changed","priority":"high"})"},
      {"set_initiative", {{"initiative", " \t "}}, "Initiative updated.",
       R"({"type":"initiative_changed","initiative":null})"},
      {"set_initiative", {{"initiative", " Q3 "}}, "Initiative updated.",
       R"({"type":"initiative_changed","initiative":" Q3 "})"},
      {"add_label", {{"label", "bug"}}, "Label added.", R"({"type":"label_added","label":"bug"})"},
      {"remove_label", {{"label", "never-had"}}, "Label removed.", R"({"type":"label_removed","label":"never-had"})"},
      {"remove_code_reference", {{"repo", "alpha"}, {"path", "a.cc"}, {"symbol", 3}}, "Code reference removed.",
       R"({"type":"code_ref_removed","repo":"alpha","path":"a.cc","symbol":null})"},
      {"add_comment", {{"body", "hi"}, {"kind", "question"}}, "Comment added.", ""},
      {"add_code_reference", {{"repo", "alpha"}, {"path", "a.cc"}, {"symbol", ""}}, "Code reference added.",
       R"({"type":"code_ref_added","codeRef":{"repo":"alpha","path":"a.cc","symbol":"","authoredSha":null,"lineHint":null}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    const std::size_t announced = count(events::kTaskUpdated);
    EXPECT_EQ(call_ok(Kind::Full, c.tool, c.arguments), c.text);
    const Event last = events_of(task_).back();
    EXPECT_EQ(last.actor, Actor::agent(task_));
    if (!c.payload.empty()) {
      EXPECT_EQ(event_payload_to_json(last.payload), c.payload);
    }
    EXPECT_EQ(count(events::kTaskUpdated), announced + 1);
  }
  const std::vector<Event> events = events_of(task_);
  // add_code_reference is the last case and add_comment the one before it, so the comment is the
  // second event from the end. Reordering the cases moves it.
  const auto& comment = std::get<CommentAdded>(events[events.size() - 2].payload);
  // The kind "question" is not refused; it is dropped, and the comment is stored without a kind.
  EXPECT_EQ(comment.kind, std::nullopt);
  // The length of a UUID in its usual text form with hyphens.
  EXPECT_EQ(comment.comment_id.size(), 36u);
}

TEST_F(TaskToolsTest, AnswerCommentsAndInvalidPriorities) {
  call_ok(Kind::Coding, "add_comment", {{"body", "42"}, {"kind", "answer"}});
  EXPECT_EQ(std::get<CommentAdded>(events_of(task_).back().payload).kind, CommentKind::Answer);
  // Priorities are matched by exact case. Unlike an unknown comment kind, an unknown priority
  // fails the call.
  EXPECT_EQ(call_error(Kind::Full, "set_priority", {{"priority", "HIGH"}}),
            "invalid priority 'HIGH' (allowed: none, low, medium, high, urgent)");
  // A required argument of the wrong type is reported as missing, not as a type error.
  EXPECT_EQ(call_error(Kind::Full, "set_title", {{"title", 5}}), "missing required argument: title");
}

TEST_F(TaskToolsTest, UpdateTaskEditsAnotherTaskAndKeepsEarlierFieldsOnFailure) {
  const std::string other = create_task("Other");
  EXPECT_EQ(call_ok(Kind::Planning, "update_task",
                    {{"task_id", other}, {"title", "T"}, {"description", "D"}, {"priority", "low"}}),
            "Task " + other + " updated (title, description, priority).");
  // The event lies in the other task's log, but its actor is the agent of the session's task.
  const Event last = events_of(other).back();
  EXPECT_EQ(last.actor, Actor::agent(task_));
  // The announcement names the session's task too, not the task that was edited.
  EXPECT_EQ(host_.payloads(events::kTaskUpdated).back(),
            nlohmann::json({{"projectId", project_}, {"taskId", task_}}));

  const std::size_t announced = count(events::kTaskUpdated);
  // The fields are recorded in turn, title first, and nothing is rolled back: the refused priority
  // leaves the new title "U" in place.
  EXPECT_EQ(call_error(Kind::Full, "update_task", {{"task_id", other}, {"title", "U"}, {"priority", "HIGH"}}),
            "invalid priority 'HIGH' (allowed: none, low, medium, high, urgent)");
  EXPECT_EQ(load(other).title, "U");
  // A title that is not a string is ignored, which leaves this call with no field at all.
  EXPECT_EQ(call_error(Kind::Full, "update_task", {{"task_id", other}, {"title", 1}}),
            "no fields to update (pass at least one of: title, description, priority)");
  EXPECT_EQ(call_error(Kind::Full, "update_task", {{"task_id", "nope"}, {"title", "x"}}), "task not found: nope");
  // None of the failed calls announces anything, not even the one that had already recorded its
  // title.
  EXPECT_EQ(count(events::kTaskUpdated), announced);
}

TEST_F(TaskToolsTest, CreateTaskAndSubtask) {
  const std::string created = call_ok(Kind::Planning, "create_task", {{"title", "Top"}, {"description", "Why"}});
  const auto roots = nlohmann::json::parse(call_ok(Kind::Planning, "list_tasks"));
  ASSERT_EQ(roots.size(), 2u);
  // Picks the new task by its title, so that the test does not rely on the order of the list.
  const Task top = load(roots[0]["title"] == "Top" ? roots[0]["id"] : roots[1]["id"]);
  EXPECT_EQ(created, "Task created: Top (ID: " + top.id + ", Number: " + std::to_string(top.number) + ")");
  EXPECT_EQ(top.description, "Why");
  EXPECT_EQ(events_of(top.id).front().actor, Actor::agent(task_));

  // No parent is passed: the sub-task goes under the session's own task, which is why
  // list_subtasks finds it there.
  const std::string sub = call_ok(Kind::Planning, "create_subtask", {{"title", "Part"}});
  const Task child = load(nlohmann::json::parse(call_ok(Kind::Coding, "list_subtasks"))[0]["id"]);
  EXPECT_EQ(child.parent_id, task_);
  EXPECT_EQ(child.state, TaskState::Backlog);
  EXPECT_EQ(sub, "Sub-task created: Part (ID: " + child.id + ", Number: " + std::to_string(child.number) + ")");
  // Making a sub-task also leaves a comment on the parent, with the child's number in parentheses.
  // The parent's log therefore grows as well, which the tests of full logs and full tasks depend
  // on.
  EXPECT_EQ(std::get<CommentAdded>(events_of(task_).back().payload).body,
            "Created sub-task: Part (" + std::to_string(child.number) + ")");
}

// An agent makes no more sub-tasks of its task than a task may have: past them the
// call is refused, and nothing of it is recorded.
TEST_F(TaskToolsTest, CreateSubtaskPastTheBoundOfSubTasksIsRefused) {
  // The sub-tasks are inserted through the store, which leaves no "Created sub-task" comments on
  // the parent. The count of events below is taken after them.
  for (std::size_t n = 0; n < kMaxSubtasks; ++n) create_task("part " + std::to_string(n), task_);
  const std::size_t events = events_of(task_).size();
  EXPECT_EQ(call_error(Kind::Full, "create_subtask", {{"title", "one too many"}}),
            "task " + std::to_string(load(task_).number) + " has " + std::to_string(kMaxSubtasks) +
                " sub-tasks, the most a task may have");
  EXPECT_EQ(nlohmann::json::parse(call_ok(Kind::Coding, "list_subtasks")).size(), kMaxSubtasks);
  EXPECT_EQ(events_of(task_).size(), events);
  // A task of the project other than the session's takes no more either.
  const std::string other = create_task("Other");
  // The bound concerns new sub-tasks; editing a task goes on as before.
  EXPECT_EQ(call_ok(Kind::Full, "update_task", {{"task_id", other}, {"title", "still editable"}}),
            "Task " + other + " updated (title).");
}

// Everything an agent's session records on a task (its tools, its hooks' moves, the
// records of its tool calls) is held to what the task's log takes from outside.
TEST_F(TaskToolsTest, AToolOnATaskWhoseLogIsFullIsRefusedAndRecordsNothing) {
  const std::string other = create_task("Other");
  {
    auto opened = store();
    // Sets the stored counter instead of appending that many events. There is no WHERE clause, so
    // the log of the other task counts as full too, which the last check of this test uses.
    ASSERT_TRUE(opened.database().execute("UPDATE task_logs SET events = ?1",
                                          static_cast<std::int64_t>(kMaxTaskLogEvents)));
  }
  const std::string full = "the history of task " + std::to_string(load(task_).number) +
                           " is full: a task's log takes in at most " + std::to_string(kMaxTaskLogEvents) +
                           " events from other installations, trackers and agents";
  const std::size_t events = events_of(task_).size();
  EXPECT_EQ(call_error(Kind::Full, "set_title", {{"title", "again"}}), full);
  EXPECT_EQ(call_error(Kind::Coding, "add_comment", {{"body", "again"}}), full);
  EXPECT_EQ(call_error(Kind::Full, "create_subtask", {{"title", "part"}}), full);
  EXPECT_EQ(call_error(Kind::Coding, "update_status", {{"status", "in_progress"}}), full);
  // This call gives the test no error to look at, so the unchanged number of events below is what
  // shows that it recorded nothing.
  record_tool_call_decision(*state_, session(Kind::Coding), "Read", ToolCallDecision::AutoAccepted);
  EXPECT_EQ(events_of(task_).size(), events);
  // The refused create_subtask must not leave a child behind whose comment on the parent is
  // missing.
  EXPECT_EQ(nlohmann::json::parse(call_ok(Kind::Coding, "list_subtasks")).size(), 0u);
  EXPECT_THAT(call_error(Kind::Full, "update_task", {{"task_id", other}, {"title", "x"}}),
              ::testing::HasSubstr(" is full: a task's log takes in at most "));
}

// The number in the tool's text has to be the one the task list shows, even while the list still
// marks it as pending.
TEST_F(TaskToolsTest, CreateTaskInACloudLinkedProjectReportsItsProvisionalNumber) {
  auto registry = open_registry();
  ASSERT_TRUE(registry->save_cloud_link(project_, "cloud-1", "http://127.0.0.1:9", "token"));
  const std::string created = call_ok(Kind::Full, "create_task", {{"title", "Linked"}});
  const auto roots = nlohmann::json::parse(call_ok(Kind::Full, "list_tasks"));
  for (const auto& root : roots) {
    // Skips the task that the fixture made before the project was linked.
    if (root["title"] != "Linked") continue;
    EXPECT_TRUE(root["numberPending"].get<bool>());
    EXPECT_NE(created.find("Number: " + std::to_string(root["number"].get<std::int64_t>()) + ")"), std::string::npos);
  }
}

TEST_F(TaskToolsTest, ReportNeedsAttentionCommentsAsAgentAndMovesAsSystem) {
  EXPECT_EQ(call_ok(Kind::Coding, "report_needs_attention", {{"reason", "stuck"}}), "Task moved to Needs Attention.");
  // Two events come from one call: first the agent's comment with its prefix, then the move by the
  // system, which carries the bare reason "stuck".
  const auto events = events_of(task_);
  EXPECT_EQ(std::get<CommentAdded>(events[events.size() - 2].payload).body, "Needs attention: stuck");
  EXPECT_EQ(events.back().actor, Actor::system());
  EXPECT_EQ(std::get<StateChanged>(events.back().payload), (StateChanged{TaskState::NeedsAttention, "stuck"}));
}

// An agent's text over its bound is refused before anything is recorded, with the
// argument and the bound named; text at the bound goes in.
TEST_F(TaskToolsTest, TextOverItsBoundIsRefusedNamingTheArgumentAndRecordsNothing) {
  const std::string other = create_task("Other");
  // Each of these is exactly one past its bound. The expected messages spell the numbers out, so a
  // changed bound shows up here as a failure. Paths and ids are measured in bytes, the other texts
  // in characters.
  const std::string long_title(kTitleBound.max + 1, 't');
  // Serves as a comment's body and as a description; the expected messages give both the same
  // bound of 100000.
  const std::string long_text(kCommentBound.max + 1, 'x');
  const std::string long_label(kLabelBound.max + 1, 'l');
  const std::string long_path(kMaxPathBytes + 1, 'p');
  const std::string long_repo(kCodeRefRepoBound.max + 1, 'r');
  const std::string long_symbol(kCodeRefSymbolBound.max + 1, 's');
  const std::string long_name(kInitiativeBound.max + 1, 'n');
  const std::string long_word(kKeywordBound.max + 1, 'w');
  const std::string long_id(kMaxIdBytes + 1, 'i');
  const std::string title_error = "title is longer than 1000 characters";
  const std::string description_error = "description is longer than 100000 characters";
  struct Case {
    std::string tool;
    nlohmann::json arguments;
    std::string error;
  };
  // Where a call has a fitting field beside one that is too long, as update_task with the title
  // "fits", the fitting one must not be recorded either. Lengths are thus checked before the first
  // write, while a short but unknown priority is found only after the title has gone in.
  const std::vector<Case> cases = {
      {"set_title", {{"title", long_title}}, title_error},
      {"set_description", {{"description", long_text}}, description_error},
      {"add_comment", {{"body", long_text}}, "body is longer than 100000 characters"},
      {"add_label", {{"label", long_label}}, "label is longer than 100 characters"},
      {"remove_label", {{"label", long_label}}, "label is longer than 100 characters"},
      {"add_code_reference", {{"repo", "alpha"}, {"path", long_path}}, "path is longer than 4096 bytes"},
      {"remove_code_reference", {{"repo", "alpha"}, {"path", long_path}}, "path is longer than 4096 bytes"},
      {"add_code_reference", {{"repo", long_repo}, {"path", "a.cc"}}, "repo is longer than 255 characters"},
      {"remove_code_reference", {{"repo", long_repo}, {"path", "a.cc"}}, "repo is longer than 255 characters"},
      {"add_code_reference", {{"repo", "alpha"}, {"path", "a.cc"}, {"symbol", long_symbol}},
       "symbol is longer than 1000 characters"},
      {"remove_code_reference", {{"repo", "alpha"}, {"path", "a.cc"}, {"symbol", long_symbol}},
       "symbol is longer than 1000 characters"},
      {"set_initiative", {{"initiative", long_name}}, "initiative is longer than 255 characters"},
      {"set_priority", {{"priority", long_word}}, "priority is longer than 100 characters"},
      {"update_status", {{"status", long_word}}, "status is longer than 100 characters"},
      {"update_task", {{"task_id", long_id}, {"title", "fits"}}, "task_id is longer than 128 bytes"},
      {"update_task", {{"task_id", other}, {"title", "fits"}, {"priority", long_word}},
       "priority is longer than 100 characters"},
      // The reason also becomes the comment "Needs attention: {reason}".
      {"report_needs_attention", {{"reason", std::string(kCommentBound.max - 16, 'r')}},
       "reason is longer than 99983 characters"},
      {"create_task", {{"title", long_title}}, title_error},
      {"create_task", {{"title", "fits"}, {"description", long_text}}, description_error},
      {"create_subtask", {{"title", long_title}}, title_error},
      {"create_subtask", {{"title", "fits"}, {"description", long_text}}, description_error},
      {"update_task", {{"task_id", other}, {"title", "fits"}, {"description", long_text}}, description_error},
  };
  // Counts the events of the whole store and not of one task, because create_task would write to a
  // new task and update_task to the other one. A failed read gives -1.
  const auto all_events = [&] {
    auto opened = store();
    auto counted = opened.database().prepare("SELECT COUNT(*) FROM events");
    EXPECT_TRUE(counted && counted->step().value_or(false));
    return counted->column_int64(0).value_or(-1);
  };
  const std::int64_t recorded = all_events();
  for (const Case& c : cases) {
    // The arguments can be 100001 characters long, so the trace keeps the first 60.
    SCOPED_TRACE(c.tool + " " + c.arguments.dump().substr(0, 60));
    EXPECT_EQ(call_error(Kind::Full, c.tool, c.arguments), c.error);
  }
  EXPECT_EQ(all_events(), recorded);
  EXPECT_EQ(count(events::kTaskUpdated), 0u);

  // The bound is in characters: measured in bytes, this title would be twice the limit and
  // refused.
  std::string widest_title;
  for (std::size_t i = 0; i < kTitleBound.max; ++i) widest_title += "\xC3\xA9";  // 1000 characters in 2000 bytes
  EXPECT_EQ(call_ok(Kind::Full, "set_title", {{"title", widest_title}}), "Title updated.");
  const std::string longest_path(kMaxPathBytes, 'p');
  EXPECT_EQ(call_ok(Kind::Full, "add_code_reference", {{"repo", "alpha"}, {"path", longest_path}}),
            "Code reference added.");
  // The prefix "Needs attention: " takes 17 characters, so a reason of 99983 gives a comment of
  // exactly 100000. The refused case above has 99984, one more.
  EXPECT_EQ(call_ok(Kind::Full, "report_needs_attention", {{"reason", std::string(kCommentBound.max - 17, 'r')}}),
            "Task moved to Needs Attention.");
  const auto events = events_of(task_);
  // The comment comes before the state change, hence the second event from the end.
  EXPECT_EQ(std::get<CommentAdded>(events[events.size() - 2].payload).body.size(), kCommentBound.max);
  const std::string widest_repo(kCodeRefRepoBound.max, 'r');
  const std::string widest_symbol(kCodeRefSymbolBound.max, 's');
  EXPECT_EQ(call_ok(Kind::Full, "add_code_reference",
                    {{"repo", widest_repo}, {"path", "a.cc"}, {"symbol", widest_symbol}}),
            "Code reference added.");
  EXPECT_EQ(call_ok(Kind::Full, "set_initiative", {{"initiative", std::string(kInitiativeBound.max, 'n')}}),
            "Initiative updated.");
  // Read back from the store to show that values at their bound are kept whole, not cut.
  const Task task = load(task_);
  EXPECT_EQ(task.code_refs.back().symbol, widest_symbol);
  EXPECT_EQ(task.initiative, std::string(kInitiativeBound.max, 'n'));
}

// Tasks filled to 60 bytes short of what a task may hold, with comments written
// straight into the store.
class FullTaskToolsTest : public TaskToolsTest {
 protected:
  // Room for the small changes that must still pass, such as a priority or a two-letter
  // initiative, but too little for the shortest refused additions: a label of 100 characters, or a
  // comment with its id.
  static constexpr std::size_t kLeft = 60;

  // Brings the task's JSON to exactly kMaxTaskBytes - kLeft by adding comments. It first measures
  // what a comment costs beyond its text, then adds comments of full length while more than one
  // still fits, and ends with one whose length is computed to hit the mark.
  void fill(const std::string& task_id) {
    auto opened = store();
    // The size is taken from the task's JSON, loaded anew at each call, so it includes the
    // comments just added.
    const auto held = [&] { return task_to_json(load(task_id)).size(); };
    // A comment's stored form is its text and what goes with it (its id, author, time).
    add(opened, task_id, 1);
    // Measured after a first comment is in, so that the difference made by the second one includes
    // the separator between two list entries.
    const std::size_t before = held();
    add(opened, task_id, 1);
    // The bytes a comment takes besides its text: the growth less the one character it holds. The
    // text is made of plain 'c', which JSON writes as one byte each, so a comment of n characters
    // adds n plus this.
    const std::size_t with_one = held() - before - 1;
    while (kMaxTaskBytes - held() > kLeft + with_one + kCommentBound.max) add(opened, task_id, kCommentBound.max);
    // The text's length is what remains up to the mark, less the comment's own overhead. With
    // 50000 bytes to go and an overhead of 150, it would be 49850 characters.
    add(opened, task_id, kMaxTaskBytes - kLeft - held() - with_one);
    ASSERT_EQ(held(), kMaxTaskBytes - kLeft);
  }
  // Counts across the tasks of the store, so that a child left behind by a refused create_subtask
  // is seen too.
  std::int64_t all_events() {
    auto opened = store();
    auto counted = opened.database().prepare("SELECT COUNT(*) FROM events");
    EXPECT_TRUE(counted && counted->step().value_or(false));
    return counted->column_int64(0).value_or(-1);
  }
  // The refusal names the task by its number, not its id, and the kind of content that did not
  // fit.
  std::string full_error(const std::string& task_id, const std::string& what) {
    return "task " + std::to_string(load(task_id).number) +
           " is full: a task holds at most " + std::to_string(kMaxTaskBytes) + " bytes, and this " + what +
           " would take it past that";
  }

 private:
  // Appends straight to the store as the user, which gives the test control over the exact length
  // of each comment.
  static void add(ProjectStore& store, const std::string& task_id, std::size_t chars) {
    const auto added = append_event(store, task_id, Actor::user(), CommentAdded{new_uuid(), std::string(chars, 'c'), {}},
                                    now_millis());
    ASSERT_TRUE(added) << added.error().message();
  }
};

// On a full task what adds content is refused, naming the task and the bound, and
// records nothing; what changes no size goes through.
TEST_F(FullTaskToolsTest, AdditionsToAFullTaskAreRefusedAndChangesOfNoSizeGoThrough) {
  fill(task_);
  const std::string other = create_task("Other");
  // Filled as well, because update_task is measured against the task it edits and not against the
  // session's own.
  fill(other);
  struct Case {
    std::string tool;
    nlohmann::json arguments;
    std::string what;
  };
  const std::string text(1'000, 'x');
  // The sub-task itself would fit, being a task of its own. What the call fails on is the comment
  // it leaves on the full parent, hence "comment" in its case.
  const std::vector<Case> cases = {
      {"add_comment", {{"body", text}}, "comment"},
      {"add_label", {{"label", std::string(kLabelBound.max, 'l')}}, "label"},
      {"add_code_reference", {{"repo", "alpha"}, {"path", std::string(kMaxPathBytes, 'p')}}, "code reference"},
      {"set_description", {{"description", text}}, "description"},
      {"set_title", {{"title", text}}, "title"},
      {"update_task", {{"task_id", other}, {"description", text}}, "description"},
      {"create_subtask", {{"title", "Part"}}, "comment"},
  };
  const std::int64_t recorded = all_events();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(call_error(Kind::Full, c.tool, c.arguments),
              full_error(c.tool == "update_task" ? other : task_, c.what));
  }
  // Covers the child of create_subtask as well: its creation must not stay behind when the
  // parent's comment is refused.
  EXPECT_EQ(all_events(), recorded);
  EXPECT_EQ(count(events::kTaskUpdated), 0u);

  // What changes no size, or takes the task back, goes through.
  EXPECT_EQ(call_ok(Kind::Full, "set_priority", {{"priority", "urgent"}}), "Priority set to urgent.");
  EXPECT_EQ(call_ok(Kind::Full, "update_status", {{"status", "in_progress"}}), "Status set to in_progress.");
  EXPECT_EQ(call_ok(Kind::Full, "update_task", {{"task_id", other}, {"priority", "low"}}),
            "Task " + other + " updated (priority).");
  // Adds a few bytes, which fit into the 60 left.
  EXPECT_EQ(call_ok(Kind::Full, "set_initiative", {{"initiative", "Q3"}}), "Initiative updated.");
  EXPECT_EQ(call_ok(Kind::Full, "remove_label", {{"label", "never-had"}}), "Label removed.");
  // Shorter than the fixture's title "The task", so the task gets smaller. The title is refused
  // above for its size, not because titles are locked on a full task.
  EXPECT_EQ(call_ok(Kind::Full, "set_title", {{"title", "Short"}}), "Title updated.");
  const Task task = load(task_);
  EXPECT_EQ(task.priority, Priority::Urgent);
  EXPECT_EQ(task.state, TaskState::InProgress);
  EXPECT_EQ(task.title, "Short");
  EXPECT_EQ(load(other).priority, Priority::Low);
}

// A full task still moves to needs_attention: the agent's comment is left out, a
// reason longer than a record's is cut to one, and the answer says so.
TEST_F(FullTaskToolsTest, ReportNeedsAttentionOnAFullTaskMovesItWithoutTheCommentAndItsReasonCut) {
  fill(task_);
  const std::size_t comments = load(task_).comments.size();
  // The reason would be stored twice, in the comment and in the state change. Neither fits, so the
  // reply gives one note for each, both with the wording of the ordinary refusal.
  EXPECT_EQ(call_ok(Kind::Coding, "report_needs_attention", {{"reason", std::string(2'000, 'r')}}),
            "Task moved to Needs Attention. Its comment was left out: " + full_error(task_, "comment") +
                ". Its reason was cut: " + full_error(task_, "state reason") + ".");
  const Task task = load(task_);
  EXPECT_EQ(task.state, TaskState::NeedsAttention);
  // The ellipsis takes three bytes in UTF-8, so the reason with it comes to exactly
  // kRecordReasonBytes.
  EXPECT_EQ(task.attention_reason, std::string(kRecordReasonBytes - 3, 'r') + "…");
  EXPECT_EQ(task.comments.size(), comments);
  EXPECT_EQ(events_of(task_).back().actor, Actor::system());
  // The move is announced once, although part of the call was left out.
  EXPECT_EQ(count(events::kTaskUpdated), 1u);
}

TEST_F(TaskToolsTest, UpdateStatusChecksTheWorktreeBeforeReview) {
  // An agent may set two states only; finishing a task is not among them.
  EXPECT_EQ(call_error(Kind::Coding, "update_status", {{"status", "done"}}),
            "status 'done' is not settable by an agent (allowed: in_progress, in_review)");
  EXPECT_EQ(call_ok(Kind::Coding, "update_status", {{"status", "in_progress"}}), "Status set to in_progress.");
  EXPECT_EQ(load(task_).state, TaskState::InProgress);

  // No worktree at all: routed to needs_attention, no stop requested.
  EXPECT_EQ(call_ok(Kind::Coding, "update_status", {{"status", "in_review"}}),
            "No changes detected; task routed to Needs Attention for review.");
  EXPECT_EQ(load(task_).state, TaskState::NeedsAttention);
  EXPECT_EQ(count(events::kSessionShouldStop), 0u);

  // An uncommitted file in the worktree, and a pending AI rebase.
  const auto worktree = make_worktree();
  // A fresh checkout holds nothing beyond its base, so the existence of a worktree is not enough
  // for a review.
  EXPECT_FALSE(worktree_has_changes(session()));
  // The file is neither added nor committed; an untracked file already counts as a change.
  write_file(worktree / "new.txt", "x");
  EXPECT_TRUE(worktree_has_changes(session()));
  put_pending_ai_rebase(*state_, task_, "main");
  // The move to review also settles the pending rebase: it is recorded by the system just before
  // the agent's status change, then removed, so a later move does not record it again.
  EXPECT_EQ(call_ok(Kind::Coding, "update_status", {{"status", "in_review"}}), "Status set to in_review.");
  const auto events = events_of(task_);
  EXPECT_EQ(event_payload_to_json(events[events.size() - 2].payload), R"({"type":"rebased","base":"main","ai":true})");
  EXPECT_EQ(events[events.size() - 2].actor, Actor::system());
  EXPECT_EQ(events.back().actor, Actor::agent(task_));
  EXPECT_EQ(load(task_).state, TaskState::InReview);
  // Only the accepted review asks the session to stop; the count was still zero after the rerouted
  // attempt above.
  EXPECT_EQ(count(events::kSessionShouldStop), 1u);
  EXPECT_EQ(take_pending_ai_rebase(*state_, task_), std::nullopt);
}

TEST_F(TaskToolsTest, CommitsBeyondTheBaseCountAsChanges) {
  const auto worktree = make_worktree();
  // After the commit the working tree has no open changes, so this passes only if the branch's
  // commits are compared with the base as well.
  commit_file(worktree, "feature.txt", "done", "feature");
  EXPECT_TRUE(worktree_has_changes(session()));
  // Without its folder the worktree counts as unchanged, though the repository still has the
  // branch with the commit. A missing folder gives false and no error.
  std::filesystem::remove_all(worktree);
  EXPECT_FALSE(worktree_has_changes(session()));
}

}  // namespace
}  // namespace corvanite::testing
