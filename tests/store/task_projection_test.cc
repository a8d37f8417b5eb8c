#include "store/task_projection.h"

#include <gtest/gtest.h>

#include <functional>

#include "store/task_reads.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

// The events of one task, each a millisecond after the one before, in merge order.
std::vector<Event> task_log(const std::vector<EventPayload>& payloads, const Actor& actor = Actor::user()) {
  std::vector<Event> events;
  std::int64_t at = 1000;
  for (const EventPayload& payload : payloads) {
    events.push_back(Event{"e" + std::to_string(events.size()), "task-1", static_cast<std::int64_t>(events.size() + 1),
                           {at, 0}, "replica", actor, at, payload});
    ++at;
  }
  return events;
}

Task fold_after_creation(std::vector<EventPayload> payloads) {
  payloads.insert(payloads.begin(), TaskCreated{3, "Title", std::string("parent")});
  std::optional<Task> task = fold_task(task_log(payloads));
  EXPECT_TRUE(task.has_value());
  return task.value_or(Task{});
}

CodeRef code_ref(std::optional<std::string> symbol, std::string sha = "a") {
  return CodeRef{"repo", "src/main.cc", std::move(symbol), std::move(sha), 3};
}

TEST(FoldTask, TheCreationSeedsTheTask) {
  const Task task = fold_after_creation({});
  EXPECT_EQ(task.id, "task-1");
  EXPECT_EQ(task.number, 3);
  EXPECT_EQ(task.title, "Title");
  EXPECT_EQ(task.parent_id, "parent");
  EXPECT_EQ(task.description, "");
  EXPECT_EQ(task.state, TaskState::Backlog);
  EXPECT_EQ(task.priority, Priority::None);
  EXPECT_EQ(task.created_at, 1000);
  EXPECT_EQ(task.updated_at, 1000);
  EXPECT_EQ(task.child_count, 0);
  EXPECT_FALSE(task.number_pending);

  EXPECT_EQ(fold_task({}), std::nullopt);
  EXPECT_EQ(fold_task(task_log({TitleChanged{"x"}, TaskCreated{1, "late", {}}})), std::nullopt);
}

TEST(FoldTask, KindsThatChangeNothingButTheUpdateTime) {
  Task expected = fold_after_creation({});
  expected.updated_at = 1003;
  EXPECT_EQ(fold_after_creation({TaskCreated{9, "again", {}}, ReviewCommentAdded{"c", "body", {}, {}},
                                 Rebased{"main", true, {}, {}, {}}}),
            expected);
}

TEST(FoldTask, EachKindByItsRule) {
  struct Case {
    const char* what;
    std::vector<EventPayload> payloads;
    std::function<void(const Task&)> check;
  };
  const Case cases[] = {
      {"replacements",
       {NumberAssigned{57}, TitleChanged{"New"}, DescriptionChanged{"Text"}, PriorityChanged{Priority::High},
        AssigneeChanged{"sam"}, InitiativeChanged{"Q3"}, ModelChanged{"opus"}, AssigneeChanged{std::nullopt},
        PlanningSessionStarted{"plan-1"}},
       [](const Task& t) {
         EXPECT_EQ(t.number, 57);
         EXPECT_EQ(t.title, "New");
         EXPECT_EQ(t.description, "Text");
         EXPECT_EQ(t.priority, Priority::High);
         EXPECT_EQ(t.assignee, std::nullopt);
         EXPECT_EQ(t.initiative, "Q3");
         EXPECT_EQ(t.model, "opus");
         EXPECT_EQ(t.planning, (PlanningInfo{"plan-1"}));
       }},
      {"labels: exact names, once each",
       {LabelAdded{"Bug"}, LabelAdded{"Bug"}, LabelAdded{"bug"}, LabelAdded{"ui"}, LabelRemoved{"Bug"},
        LabelRemoved{"absent"}},
       [](const Task& t) { EXPECT_EQ(t.labels, (std::vector<std::string>{"bug", "ui"})); }},
      {"code references by repo, path and symbol",
       {CodeRefAdded{code_ref(std::nullopt)}, CodeRefAdded{code_ref(std::nullopt, "other sha")},
        CodeRefAdded{code_ref("run")}, CodeRefAdded{code_ref("stop")},
        CodeRefRemoved{"repo", "src/main.cc", std::nullopt}},
       [](const Task& t) { EXPECT_EQ(t.code_refs, (std::vector<CodeRef>{code_ref("run"), code_ref("stop")})); }},
      {"comments are never merged",
       {CommentAdded{"c1", "first", std::nullopt}, CommentAdded{"c1", "again", CommentKind::Question}},
       [](const Task& t) {
         ASSERT_EQ(t.comments.size(), 2u);
         EXPECT_EQ(t.comments[0], (Comment{"c1", "first", Actor::agent("a1"), 1001, std::nullopt}));
         EXPECT_EQ(t.comments[1].kind, CommentKind::Question);
         EXPECT_EQ(t.comments[1].created_at, 1002);
       }},
      {"attention reason follows the state",
       {StateChanged{TaskState::NeedsAttention, "blocked"}},
       [](const Task& t) {
         EXPECT_EQ(t.state, TaskState::NeedsAttention);
         EXPECT_EQ(t.attention_reason, "blocked");
       }},
      {"a later state clears the reason",
       {StateChanged{TaskState::NeedsAttention, "blocked"}, StateChanged{TaskState::InProgress, "ignored"}},
       [](const Task& t) { EXPECT_EQ(t.attention_reason, std::nullopt); }},
      {"needs attention without a reason",
       {StateChanged{TaskState::NeedsAttention, "blocked"}, StateChanged{TaskState::NeedsAttention, std::nullopt}},
       [](const Task& t) { EXPECT_EQ(t.attention_reason, std::nullopt); }},
      {"session flags touch only the named session",
       {SessionStarted{"A", "/w", {}}, SessionPaused{"A", {}}, SessionResumed{"A", {}}, SessionStopped{"B", "x", {}}},
       [](const Task& t) { EXPECT_EQ(t.session, (SessionInfo{"A", "/w", true, false})); }},
      {"a new session replaces the old",
       {SessionStarted{"A", "/a", {}}, SessionStarted{"B", "/b", {}}, SessionStopped{"A", "x", {}}},
       [](const Task& t) { EXPECT_EQ(t.session, (SessionInfo{"B", "/b", true, false})); }},
      {"commits once per repo and sha, pull requests once per url, merges replaced",
       {CommitRecorded{{"r", "s1", "s", "first", "me", {"a"}, 5}}, CommitRecorded{{"r", "s1", "s", "second", "me", {}, 6}},
        CommitRecorded{{"q", "s1", "s", "other repo", "me", {}, 7}}, PrCreated{{"r", "https://pr/1", 1}},
        PrCreated{{"r", "https://pr/1", 2}}, Merged{"", {{"r", "m1", "m", true}, {"q", "m2", "m", false}}},
        Merged{"again", {{"r", "m3", "m", false}}}},
       [](const Task& t) {
         ASSERT_EQ(t.commits.size(), 2u);
         EXPECT_EQ(t.commits[0].message, "first");
         EXPECT_EQ(t.commits[0].files, (std::vector<std::string>{"a"}));
         EXPECT_EQ(t.pull_requests, (std::vector<PullRequest>{{"r", "https://pr/1", 1}}));
         EXPECT_EQ(t.merge_commits, (std::vector<MergeRecord>{{"r", "m3", "m", false}}));
       }},
      {"tool calls counted by decision",
       {ToolCallResolved{"Bash", ToolCallDecision::AutoAccepted}, ToolCallResolved{"Bash", ToolCallDecision::Denied},
        ToolCallResolved{"Edit", ToolCallDecision::Denied}},
       [](const Task& t) { EXPECT_EQ(t.tool_call_stats, (ToolCallStats{1, 0, 2})); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<EventPayload> payloads = c.payloads;
    payloads.insert(payloads.begin(), TaskCreated{3, "Title", {}});
    const std::optional<Task> task = fold_task(task_log(payloads, Actor::agent("a1")));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->updated_at, 1000 + static_cast<std::int64_t>(c.payloads.size()));
    c.check(*task);
  }
}

TEST(FoldTask, TheLastEventInMergeOrderSetsTheUpdateTimeEvenWhenOlder) {
  std::vector<Event> events = task_log({TaskCreated{1, "t", {}}, TitleChanged{"a"}, TitleChanged{"b"}});
  events[2].timestamp = 500;
  EXPECT_EQ(fold_task(events)->updated_at, 500);
}

class ProjectionTest : public testing::ProjectStoreTest {};

TEST_F(ProjectionTest, TheRowHoldsTheColumnsAndTheWholeTask) {
  const std::string id = create_task("T", 1000);
  append(id, AssigneeChanged{"sam"}, 2000);
  append(id, StateChanged{TaskState::Done, std::nullopt}, 3000);
  auto row = db().prepare(
      "SELECT number, title, description, state, priority, assignee, initiative, parent_id, created_at, updated_at, "
      "data FROM task_state");
  ASSERT_TRUE(row && *row->step());
  EXPECT_EQ(*row->column_int64(0), 1);
  EXPECT_EQ(*row->column_text(3), "done");
  EXPECT_EQ(*row->column_text(4), "none");
  EXPECT_EQ(*row->column_optional_text(5), "sam");
  EXPECT_TRUE(row->column_is_null(6));
  EXPECT_TRUE(row->column_is_null(7));
  EXPECT_EQ(*row->column_int64(8), 1000);
  EXPECT_EQ(*row->column_int64(9), 3000);
  Task expected = *load_task(store(), id);
  EXPECT_EQ(*row->column_text(10), task_to_json(expected));
}

TEST_F(ProjectionTest, AnUpsertKeepsTheFirstCreatedAtColumn) {
  const std::string id = create_task("T", 1000);
  Task task = *load_task(store(), id);
  task.created_at = 99;
  ASSERT_TRUE(upsert_task_state(store(), task));
  EXPECT_EQ(query_int("SELECT created_at FROM task_state"), 1000);
  EXPECT_EQ(load_task(store(), id)->created_at, 99);
}

TEST_F(ProjectionTest, RebuildGivesTheLiveProjectionAndSkipsTasksWithoutCreation) {
  ASSERT_TRUE(rebuild_task_state(store()));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state"), 0);

  const std::string a = create_task("A", 1000);
  const std::string b = create_task("B", 1000, false, a);
  append(a, LabelAdded{"x"}, 2000);
  append(b, CommentAdded{"c", "hi", std::nullopt}, 3000);
  import({testing::remote_event("r", "orphan", 1, {1, 0}, "peer", TitleChanged{"no creation"})});
  const std::vector<Task> before = *list_root_tasks(store());
  ASSERT_TRUE(db().exec("UPDATE task_state SET data = '{}', title = 'stale'"));
  ASSERT_TRUE(rebuild_task_state(store()));
  EXPECT_EQ(*list_root_tasks(store()), before);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state"), 2);
}

TEST_F(ProjectionTest, ARebuildThatMeetsABadRowChangesNothing) {
  const std::string a = create_task("A", 1000);
  const std::string b = create_task("B", 1000);
  ASSERT_TRUE(db().exec("UPDATE events SET actor = 'nope' WHERE task_id = '" + b + "'"));
  ASSERT_TRUE(db().exec("UPDATE task_state SET title = 'kept'"));
  auto rebuilt = rebuild_task_state(store());
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().kind(), StoreError::Kind::Serialization);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state WHERE title = 'kept'"), 2);
  EXPECT_FALSE(db().in_transaction());
}

}  // namespace
}  // namespace corvanite
