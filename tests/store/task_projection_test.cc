/*
 * Checks that the rows of task_state agree with a fold of the event log they are derived from. The
 * first half folds hand-built event lists with no database. The second half works on a real store
 * and compares its rows, after appends, imports, upserts and rebuilds, with what the log or an
 * earlier read gives. Both rest on merge order: a log yields a task only if its creation comes
 * first, and its last event sets the update time. Refused appends and failed rebuilds are checked
 * to leave events and rows as they were.
 */
#include "store/task_projection.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "model/content_bounds.h"

#include "store/event_append.h"
#include "store/task_reads.h"
#include "support/project_store_fixture.h"

namespace corvanite {
namespace {

// The events of one task, each a millisecond after the one before, in merge order.
std::vector<Event> task_log(const std::vector<EventPayload>& payloads, const Actor& actor = Actor::user()) {
  // Ids count from e0 and sequences from 1, because size() is read before the event is added: the
  // third payload becomes e2 with sequence 3 at 1002. The same time is used for the stamp and the
  // timestamp, so the order of the list is also the merge order.
  std::vector<Event> events;
  std::int64_t at = 1000;
  for (const EventPayload& payload : payloads) {
    events.push_back(Event{"e" + std::to_string(events.size()), "task-1", static_cast<std::int64_t>(events.size() + 1),
                           {at, 0}, "replica", actor, at, payload});
    ++at;
  }
  return events;
}

// The creation takes time 1000, so the first payload given here falls at 1001. If the fold gives
// no task the test is marked failed, and an empty Task is returned so that the caller can go on
// without reading an absent value.
Task fold_after_creation(std::vector<EventPayload> payloads) {
  payloads.insert(payloads.begin(), TaskCreated{3, "Title", std::string("parent")});
  std::optional<Task> task = fold_task(task_log(payloads));
  EXPECT_TRUE(task.has_value());
  return task.value_or(Task{});
}

// Repo and path are fixed, so references from here differ only in symbol and sha. The sha is no
// part of a reference's identity: adding the same symbol again with another sha does not make a
// second reference that survives one removal.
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

  // A fold needs the creation as its first event. An empty log and a log whose creation comes
  // second both give no task, even though the second one does hold a creation.
  EXPECT_EQ(fold_task({}), std::nullopt);
  EXPECT_EQ(fold_task(task_log({TitleChanged{"x"}, TaskCreated{1, "late", {}}})), std::nullopt);
}

TEST(FoldTask, KindsThatChangeNothingButTheUpdateTime) {
  Task expected = fold_after_creation({});
  // The creation is at 1000 and the three payloads follow at 1001, 1002 and 1003. The second
  // TaskCreated must not bring in its number 9 or its title, yet it still moves the update time
  // like the other two.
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
  // Several rows end in an event that must change nothing. Removing "Bug" leaves "bug", as names
  // are compared by case. Stopping session B leaves A running, and stopping A after B has replaced
  // it leaves B running. A reason sent along with InProgress is dropped. The tool calls are summed
  // over tools, so one auto-accepted Bash call, one denied Bash call and one denied Edit call give
  // {1, 0, 2}.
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
         // The later AssigneeChanged without a value clears the "sam" set before it.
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
         // Both events carry the comment id c1 and both stay, so a comment id cannot serve as a
         // unique key within a task.
         ASSERT_EQ(t.comments.size(), 2u);
         // Author and time come from the event around the payload: the creation is at 1000, so the
         // first comment is at 1001.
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
         // Three commits are recorded and two remain. The repeat of s1 in repo r is dropped, while
         // s1 in repo q counts as another commit.
         ASSERT_EQ(t.commits.size(), 2u);
         // The first record wins over a repeat, so the message stays "first" and the file list is
         // not emptied by the second record.
         EXPECT_EQ(t.commits[0].message, "first");
         EXPECT_EQ(t.commits[0].files, (std::vector<std::string>{"a"}));
         // The second event has the same url with number 2; the url decides, so number 1 stays.
         EXPECT_EQ(t.pull_requests, (std::vector<PullRequest>{{"r", "https://pr/1", 1}}));
         // The list of merges is replaced as a whole: m1 and m2 both go, though the second event
         // names only repo r.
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
    // One millisecond is added per payload, so the nine payloads of the first row end at 1009.
    // Payloads that leave the task's content alone, such as removing an absent label, are counted
    // too.
    EXPECT_EQ(task->updated_at, 1000 + static_cast<std::int64_t>(c.payloads.size()));
    c.check(*task);
  }
}

TEST(FoldTask, TheLastEventInMergeOrderSetsTheUpdateTimeEvenWhenOlder) {
  std::vector<Event> events = task_log({TaskCreated{1, "t", {}}, TitleChanged{"a"}, TitleChanged{"b"}});
  // The times are now 1000, 1001 and 500. The result is 500, so the fold takes the time of the
  // last event and not the largest one.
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
  // The unset initiative and parent are stored as SQL NULL, not as empty text.
  EXPECT_TRUE(row->column_is_null(6));
  EXPECT_TRUE(row->column_is_null(7));
  EXPECT_EQ(*row->column_int64(8), 1000);
  EXPECT_EQ(*row->column_int64(9), 3000);
  Task expected = *load_task(store(), id);
  // A task this small is stored as its bare JSON with no spaces after it, so the whole texts can
  // be compared. Larger tasks need the trailing room cut off first.
  EXPECT_EQ(*row->column_text(10), task_to_json(expected));
}

TEST_F(ProjectionTest, AnUpsertKeepsTheFirstCreatedAtColumn) {
  const std::string id = create_task("T", 1000);
  Task task = *load_task(store(), id);
  // The changed time tells the two places apart: the created_at column keeps its 1000 from the
  // first insert, while the JSON in data takes the 99, which is what load_task returns.
  task.created_at = 99;
  ASSERT_TRUE(upsert_task_state(store(), task));
  EXPECT_EQ(query_int("SELECT created_at FROM task_state"), 1000);
  EXPECT_EQ(load_task(store(), id)->created_at, 99);
}

TEST_F(ProjectionTest, RebuildGivesTheLiveProjectionAndSkipsTasksWithoutCreation) {
  // A rebuild of an empty log succeeds and leaves no rows.
  ASSERT_TRUE(rebuild_task_state(store()));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state"), 0);

  const std::string a = create_task("A", 1000);
  const std::string b = create_task("B", 1000, false, a);
  append(a, LabelAdded{"x"}, 2000);
  append(b, CommentAdded{"c", "hi", std::nullopt}, 3000);
  import({testing::remote_event("r", "orphan", 1, {1, 0}, "peer", TitleChanged{"no creation"})});
  const std::vector<Task> before = *list_root_tasks(store());
  // Both the JSON and the title column are spoiled in every row, so the lists can only match again
  // if the rebuild takes its content from the log.
  ASSERT_TRUE(db().exec("UPDATE task_state SET data = '{}', title = 'stale'"));
  ASSERT_TRUE(rebuild_task_state(store()));
  EXPECT_EQ(*list_root_tasks(store()), before);
  // The rows are A and B. The orphan has an event in the log but no creation, so it gets none.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state"), 2);
}

// The rebuild writes rows over in place; what it leaves must be what an emptied table
// filled again holds: every column from the fold, and no row for a task that folds to none.
TEST_F(ProjectionTest, RebuiltRowsAreAsFreshOnes) {
  const std::string kept = create_task("Kept", 1000);
  // This task has a row from its creation. The import that follows is stamped (1, 0) and sorts
  // before that creation, so the log no longer folds to a task and the rebuild has to remove the
  // row.
  const std::string unborn = create_task("Unborn", 1000);
  import({testing::remote_event("early", unborn, 2, {1, 0}, "peer", TitleChanged{"before the creation"})});
  // The spoiled created_at matters here because an upsert keeps that column as it finds it. The
  // rebuild must set it back to 1000 from the fold.
  ASSERT_TRUE(db().exec("UPDATE task_state SET created_at = 5, title = 'stale'"));
  ASSERT_TRUE(rebuild_task_state(store()));
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state"), 1);
  EXPECT_EQ(query_int("SELECT created_at FROM task_state WHERE id = '" + kept + "' AND title = 'Kept'"), 1000);
  EXPECT_FALSE(load_task(store(), unborn));
}

TEST_F(ProjectionTest, ARebuildThatMeetsABadRowChangesNothing) {
  const std::string a = create_task("A", 1000);
  const std::string b = create_task("B", 1000);
  // Only B's event is made unreadable; A's log would still fold.
  ASSERT_TRUE(db().exec("UPDATE events SET actor = 'nope' WHERE task_id = '" + b + "'"));
  ASSERT_TRUE(db().exec("UPDATE task_state SET title = 'kept'"));
  auto rebuilt = rebuild_task_state(store());
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().kind(), Error::Kind::Serialization);
  // Both rows keep the marker title, so A's row is unchanged as well, whichever task the rebuild
  // reached first.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM task_state WHERE title = 'kept'"), 2);
  // The failed rebuild must also end its transaction, or later writes on this connection would
  // land inside it.
  EXPECT_FALSE(db().in_transaction());
}

// A large task's row has room to grow after its JSON, spaces that every JSON reader
// (SQLite's own, the task reader of this and the previous release) takes as white
// space; a comment that fits the room leaves the row's size as it was, and a
// rebuild writes the row as the appends left it.
TEST_F(ProjectionTest, ALargeTaskIsStoredWithRoomToGrowAndReadsAsItsTask) {
  const std::string id = create_task("T", 1000);
  // Four comments of 10,000 characters bring the JSON above 40,000 bytes, large enough for the row
  // to be given spare room.
  for (int n = 0; n < 4; ++n) append(id, CommentAdded{"c" + std::to_string(n), std::string(10'000, 'x'), {}}, 2000 + n);
  // Returns the stored text, its full size, its size without trailing spaces, and whether SQLite
  // accepts it as JSON. The casts to BLOB make length count bytes instead of characters.
  const auto stored = [&] {
    auto row = db().prepare(
        "SELECT data, length(CAST(data AS BLOB)), length(CAST(rtrim(data) AS BLOB)), json_valid(data) "
        "FROM task_state WHERE id = ?1");
    EXPECT_TRUE(row && row->bind_all(id) && *row->step());
    return std::tuple(*row->column_text(0), *row->column_int64(1), *row->column_int64(2), *row->column_int64(3));
  };
  const auto [data, bytes, json_bytes, valid] = stored();
  const Task task = *load_task(store(), id);
  EXPECT_EQ(data.substr(0, static_cast<std::size_t>(json_bytes)), task_to_json(task));
  EXPECT_GT(bytes, json_bytes);
  // With its room the row fills whole units of 4096 bytes. As the JSON alone passes 40,000 bytes,
  // the row here takes at least 40,960, which is ten of them.
  EXPECT_EQ(bytes % 4096, 0);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(*read_task(data), task);

  append(id, CommentAdded{"small", "a short comment", {}}, 3000);
  const auto [grown, grown_bytes, grown_json_bytes, grown_valid] = stored();
  // The short comment uses up spaces at the end of the row: the JSON grows while the full size
  // stays the same.
  EXPECT_EQ(grown_bytes, bytes);
  EXPECT_GT(grown_json_bytes, json_bytes);
  EXPECT_EQ(grown_valid, 1);

  ASSERT_TRUE(rebuild_task_state(store()));
  // Only the JSON part is compared, cut at its length before the rebuild; how many spaces follow
  // it is left open.
  EXPECT_EQ(std::get<0>(stored()).substr(0, static_cast<std::size_t>(grown_json_bytes)),
            grown.substr(0, static_cast<std::size_t>(grown_json_bytes)));
  EXPECT_EQ(load_task(store(), id)->comments.size(), 5u);
}

// What would take a task past what a task may hold fails the append, which records
// nothing; what changes no size, or makes the task smaller, goes in.
TEST_F(ProjectionTest, AnAppendPastWhatATaskHoldsFailsAndRecordsNothing) {
  const std::string id = create_task("T", 1000);
  std::int64_t at = 2000;
  // The loop stops once the bytes left are no more than the longest comment text. Another comment
  // of that length also needs its id, author and other JSON around it, so it cannot fit.
  while (task_to_json(*load_task(store(), id)).size() + kCommentBound.max < kMaxTaskBytes) {
    append(id, CommentAdded{"c" + std::to_string(at), std::string(kCommentBound.max, 'x'), {}}, at++);
  }
  // Both values are taken after the filling, so the checks below show what the refused append
  // alone leaves behind.
  const std::int64_t events = query_int("SELECT COUNT(*) FROM events");
  const Task before = *load_task(store(), id);
  const auto refused = append_event(store(), id, Actor::user(),
                                    CommentAdded{"past", std::string(kCommentBound.max, 'x'), {}}, at++);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "task 1 is full: a task holds at most " + std::to_string(kMaxTaskBytes) +
                                           " bytes, and this comment would take it past that");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM events"), events);
  EXPECT_EQ(*load_task(store(), id), before);
  // A label fits where the comment did not; a description as long does not.
  append(id, LabelAdded{"kept"}, at++);
  // The description is still empty, so all of the new text would be added to the task's size, as
  // with the comment.
  ASSERT_FALSE(append_event(store(), id, Actor::user(), DescriptionChanged{std::string(kCommentBound.max, 'd')}, at++));
  append(id, StateChanged{TaskState::NeedsAttention, std::string(1'000, 'r')}, at++);
  append(id, PriorityChanged{Priority::High}, at++);
  // "U" takes the place of "T", so this change leaves the length of the title as it was.
  append(id, TitleChanged{"U"}, at++);
  const Task after = *load_task(store(), id);
  EXPECT_EQ(after.state, TaskState::NeedsAttention);
  EXPECT_EQ(after.title, "U");
  // The count is the same as before the refused comment, so the changes accepted after it did not
  // bring it in.
  EXPECT_EQ(after.comments.size(), before.comments.size());
}

// One change to a task in the table below: a local append at `timestamp`, or, with a
// remote stamp, an event imported from another replica.
struct LogStep {
  EventPayload payload;
  // For an imported step this is only the event's own timestamp; its place in the log comes from
  // remote_stamp. An import can therefore carry timestamp 1 and still sort after local events.
  std::int64_t timestamp = 0;
  std::optional<Hlc> remote_stamp = std::nullopt;
  Actor actor = Actor::user();
  bool damage_row_first = false;  // the stored row is made unreadable before the step
};

// Appends fold their event onto the stored row instead of the whole log where they
// can; after every step the row must be what a fold of the whole log writes (or, when
// that fold gives none, the row as it was).
TEST_F(ProjectionTest, TheRowAfterEachChangeEqualsAFoldOfTheWholeLog) {
  // Far above the timestamps of the local steps, so an import stamped with it sorts after the
  // local events already in the log.
  constexpr std::int64_t kFuture = 10'000'000'000'000;
  const CommitRecorded commit{{"app", "abc", "abc", "First", "Sam", {"a.cc"}, 5}};
  // Repo and sha match the commit above while message, files and time differ. The repeat must
  // leave the first record as it is, both when folded onto the row and when folded from the log.
  const CommitRecorded same_commit{{"app", "abc", "abc", "Other message", "Sam", {}, 6}};
  struct Case {
    const char* what;
    std::vector<LogStep> steps;
  };
  // In the case of an import before the creation, stamp (1, 0) puts a title first, the log folds
  // to no task, and the row stays frozen through the next two appends. The creation stamped (0, 0)
  // then comes first and the fold works again, giving the title "ignored" until "counted" replaces
  // it. The text that is not UTF-8 is passed in raw, while the expected row comes from payloads
  // read back from the log, so both ways must end in the same bytes.
  const Case cases[] = {
      {"every kind in turn",
       {{NumberAssigned{7}, 2000}, {TitleChanged{"New"}, 2001}, {DescriptionChanged{"Text"}, 2002},
        {StateChanged{TaskState::NeedsAttention, "blocked"}, 2003}, {PriorityChanged{Priority::Urgent}, 2004},
        {AssigneeChanged{"sam"}, 2005}, {LabelAdded{"Bug"}, 2006}, {LabelRemoved{"Bug"}, 2007},
        {InitiativeChanged{"Q3"}, 2008}, {ModelChanged{"opus"}, 2009},
        {CommentAdded{"c1", "hi", CommentKind::Question}, 2010, std::nullopt, Actor::agent("task-9")},
        {CodeRefAdded{CodeRef{"app", "src/a.cc", "run", "sha", 3}}, 2011},
        {CodeRefRemoved{"app", "src/a.cc", "run"}, 2012}, {SessionStarted{"s1", "/w", std::nullopt}, 2013},
        {SessionPaused{"s1", std::nullopt}, 2014}, {SessionResumed{"s1", std::nullopt}, 2015},
        {SessionStopped{"s1", "done", std::nullopt}, 2016}, {commit, 2017}, {PlanningSessionStarted{"p1"}, 2018},
        {ReviewCommentAdded{"r1", "nit", "a.cc", 4}, 2019}, {PrCreated{{"app", "https://x/pr/1", 1}}, 2020},
        {Merged{"m", {MergeRecord{"app", "def", "def", true}}}, 2021}, {Rebased{"main", false, {}, {}, {}}, 2022},
        {ToolCallResolved{"Bash", ToolCallDecision::Denied}, 2023}, {TaskCreated{9, "again", {}}, 2024}}},
      {"repeats and removals",
       {{LabelAdded{"Bug"}, 2000}, {LabelAdded{"Bug"}, 2001}, {LabelAdded{"bug"}, 2002}, {LabelRemoved{"Bug"}, 2003},
        {CommentAdded{"c", "one", std::nullopt}, 2004}, {CommentAdded{"c", "two", std::nullopt}, 2005},
        {commit, 2006}, {same_commit, 2007}, {PrCreated{{"app", "u", 1}}, 2008}, {PrCreated{{"app", "u", 2}}, 2009},
        {Merged{"a", {MergeRecord{"app", "1", "1", false}, MergeRecord{"lib", "2", "2", true}}}, 2010},
        {Merged{"b", {}}, 2011}, {SessionStarted{"a", "/w", std::nullopt}, 2012},
        {SessionStarted{"b", "/w2", std::nullopt}, 2013}, {SessionStopped{"a", "old", std::nullopt}, 2014}}},
      {"text that is not UTF-8",
       {{TitleChanged{"bad \xFF title"}, 2000}, {LabelAdded{"l\xC3"}, 2001}, {LabelRemoved{"l\xC3"}, 2002},
        {CommentAdded{"c\xFE", "body \xC0\xAF", std::nullopt}, 2003}}},
      {"a clock that runs backwards",
       {{TitleChanged{"a"}, 5000}, {TitleChanged{"b"}, 3000}, {TitleChanged{"c"}, 3000}, {TitleChanged{"d"}, 0}}},
      {"imports that sort before and after the local events",
       {{TitleChanged{"local"}, 3000}, {TitleChanged{"earlier"}, 1500, Hlc{1500, 0}},
        {LabelAdded{"x"}, 3001}, {TitleChanged{"later"}, 4000, Hlc{kFuture, 2}}, {TitleChanged{"after"}, 4001}}},
      {"an import that sorts before the creation",
       {{TitleChanged{"before"}, 1, Hlc{1, 0}}, {TitleChanged{"ignored"}, 3000}, {LabelAdded{"y"}, 3001},
        {TaskCreated{5, "earliest", {}}, 0, Hlc{0, 0}}, {TitleChanged{"counted"}, 3002}}},
      {"a stored row that does not read",
       {{TitleChanged{"a"}, 2000}, {TitleChanged{"b"}, 2001, std::nullopt, Actor::user(), true}}},
      // Last: from here on every local stamp of the file is after (kFuture, 4294967295).
      {"a counter at its top in a remote stamp",
       {{TitleChanged{"remote"}, 1, Hlc{kFuture, 4294967295u}}, {TitleChanged{"wrapped"}, 3000},
        {TitleChanged{"next"}, 3001}}},
  };
  // The cases share one store, so imported event ids are numbered across all of them and do not
  // repeat.
  int remote = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string task = create_task("Title", 1000);
    const auto row = [&] {
      auto statement = db().prepare("SELECT data FROM task_state WHERE id = ?1");
      EXPECT_TRUE(statement && statement->bind_all(task) && *statement->step());
      return statement->column_text(0).value_or("");
    };
    std::string previous = row();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const LogStep& step = c.steps[i];
      if (step.damage_row_first) {
        ASSERT_TRUE(db().exec("UPDATE task_state SET data = '{' WHERE id = '" + task + "'"));
        // The damaged text becomes the reference for a step whose log folds to no task. In the one
        // case that uses it the log does fold, so the append has to replace the row without being
        // able to read it.
        previous = "{";
      }
      if (step.remote_stamp) {
        import({testing::remote_event("remote-" + std::to_string(++remote), task, 100 + static_cast<std::int64_t>(i),
                                      *step.remote_stamp, "peer", step.payload, step.timestamp)});
      } else {
        auto appended = append_event(store(), task, step.actor, step.payload, step.timestamp);
        ASSERT_TRUE(appended) << appended.error().message();
      }
      const std::string stored = row();
      // The expected row is worked out afresh from the full log at every step, so a wrong shortcut
      // shows at the step that took it and not only at the end.
      const std::optional<Task> folded = fold_task(*load_task_events(store(), task));
      // The stored text is compared byte for byte, which also covers the order and form of the
      // JSON fields. These tasks are small, so no trailing spaces get in the way.
      EXPECT_EQ(stored, folded ? task_to_json(*folded) : previous);
      previous = stored;
    }
  }
}

}  // namespace
}  // namespace corvanite
