#include "store/task_text_index.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "store/event_runs.h"
#include "store/task_projection.h"
#include "store/task_search.h"
#include "store/task_text_index_catch_up.h"
#include "support/project_store_fixture.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

class TaskTextIndexTest : public testing::ProjectStoreTest {
 protected:
  // Whether the index names the task for the query.
  bool named(const std::string& task_id, const std::string& query) {
    auto tasks = tasks_that_may_hold(db(), query, 500);
    EXPECT_TRUE(tasks) << tasks.error().message();
    EXPECT_TRUE(tasks && *tasks) << "the index covers the log";
    if (!tasks || !*tasks) return false;
    return std::ranges::find(**tasks, task_id) != (*tasks)->end();
  }

  // Waits for the background catch-up to be done.
  void caught_up() { ASSERT_TRUE(wait_for_task_text_index_catch_ups(std::chrono::seconds(30))); }

  std::string task_with_comment(const std::string& body) {
    const std::string task = create_task("Title");
    append(task, CommentAdded{new_uuid(), body, std::nullopt});
    return task;
  }

  // Events of `count` tasks, each created and given the description, in one import.
  std::vector<std::string> import_tasks(int count, const std::string& description) {
    std::vector<Event> events;
    std::vector<std::string> ids;
    for (int at = 0; at < count; ++at) {
      ids.push_back(new_uuid());
      const Hlc stamp{10'000 + 2 * at, 0};
      events.push_back(testing::remote_event(new_uuid(), ids.back(), 1, stamp, "elsewhere",
                                             TaskCreated{at + 1, "Imported " + std::to_string(at), std::nullopt}));
      events.push_back(testing::remote_event(new_uuid(), ids.back(), 2, Hlc{stamp.wall + 1, 0}, "elsewhere",
                                             DescriptionChanged{description}));
    }
    import(events);
    return ids;
  }
};

// The page lower-cases a field with its own rules (String.prototype.toLowerCase) and
// finds the query, lower-cased the same way, in it: the index must name every task
// whose field it would find the query in, whatever the characters.
TEST_F(TaskTextIndexTest, NamesEveryTaskThePageWouldFindTheQueryIn) {
  struct Case {
    const char* field;
    const char* query;  // as the page sends it
  };
  const Case cases[] = {
      {"We should move to OAuth for this.", "oauth"},
      {"x", "x"},                        // one character
      {"ends in ab", "ab"},              // two, at the very end
      {"AB", "ab"},                      // the whole field
      {"Café au lait", "café au"},       // a character outside ASCII in the query
      {"ÉCOLE", "école"},                // one the page lower-cases itself
      {"İstanbul", "i\xCC\x87st"},       // U+0130: "i" and a combining dot
      {"\xE2\x84\xAA-means", "k-m"},     // U+212A: "k"
      {"日本語のテキスト", "本語"},       // no case at all
      {"say \"quoted\" OR NOT", "\"quoted\" or not"},  // the index query's own syntax
      {"a long field that holds a long query of many more than twenty four trigrams", "holds a long query of many more than twenty four"},
  };
  for (const Case& entry : cases) {
    const std::string task = task_with_comment(entry.field);
    EXPECT_TRUE(named(task, entry.query)) << entry.field << " / " << entry.query;
  }
  const std::string other = task_with_comment("nothing to see");
  EXPECT_FALSE(named(other, "oauth"));
  EXPECT_FALSE(named(other, "zq"));
  EXPECT_FALSE(named(other, "q"));
}

// A description since replaced stays in the index; the search looks at the task and
// turns it down. Descriptions and comments are found alike.
TEST_F(TaskTextIndexTest, TheSearchLooksAtTheTaskItselfForWhatTheIndexNames) {
  const std::string task = create_task("Title");
  append(task, DescriptionChanged{"about oauth"});
  append(task, DescriptionChanged{"about nothing"});
  EXPECT_TRUE(named(task, "oauth"));
  auto found = search_task_texts(store(), "oauth", {}, 10);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, (TaskTextSearch{{}, 0, true}));
  found = search_task_texts(store(), "nothing", {}, 10);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->matches, (std::vector<TaskTextMatch>{{task, "description", "about nothing", false, false}}));
}

// What a version of the program without the index wrote (rows of `events` it
// inserted itself), and a file made before the index, are caught up on in the
// background once the store is opened again; until then the search looks at the
// tasks it is given.
TEST_F(TaskTextIndexTest, EventsWrittenWithoutTheIndexAreCaughtUpOn) {
  const std::string first = task_with_comment("written with the index: alpha");
  const std::string second = create_task("Second");
  ASSERT_TRUE(db().execute(
      "INSERT INTO events (id, task_id, seq, type, actor, timestamp, payload, hlc_wall, hlc_counter, replica_id) "
      "VALUES (?1, ?2, 2, 'comment_added', '{\"kind\":\"user\"}', 5000, ?3, 5000, 0, 'old')",
      new_uuid(), second, R"({"type":"comment_added","commentId":"c","body":"written without: beta"})"));
  ASSERT_TRUE(refold_task(store(), second));
  const std::vector<std::string> both = {first, second};
  auto found = search_task_texts(store(), "beta", both, 10);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, (TaskTextSearch{{{second, "comment", "written without: beta", false, false}}, 2, false}));

  store_.reset();
  store_.emplace(open_again());
  caught_up();
  found = search_task_texts(store(), "beta", {}, 10);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_TRUE(found->complete);
  ASSERT_EQ(found->matches.size(), 1u);
  EXPECT_EQ(found->matches[0].task_id, second);

  // The index gone, and with it the note of how far it went, as in a file made before it.
  ASSERT_TRUE(db().exec("DROP TABLE task_text_index; DELETE FROM meta WHERE key = 'task_text_index_through'"));
  store_.reset();
  store_.emplace(open_again());
  caught_up();
  for (const auto& [query, task] : {std::pair{"alpha", first}, std::pair{"beta", second}}) {
    found = search_task_texts(store(), query, {}, 10);
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_TRUE(found->complete);
    ASSERT_EQ(found->matches.size(), 1u) << query;
    EXPECT_EQ(found->matches[0].task_id, task);
  }
}

// A pull's import leaves its texts to the catch-up, which waits while the pull holds
// it. Meanwhile the search finds in the tasks it is given what it finds once the
// index is whole, the user's own texts are still taken, and nothing is indexed on the
// search's way.
TEST_F(TaskTextIndexTest, AnImportLeavesItsTextsToTheCatchUpAndTheSearchStaysRight) {
  std::optional<TaskTextIndexCatchUpHold> pulling(std::in_place, db());
  const std::vector<std::string> ids = import_tasks(30, "pulled text about kiwis");
  const std::string own = task_with_comment("my own kiwis");
  EXPECT_EQ(task_text_index_is_whole(db()), false);
  const std::string through = "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'task_text_index_through'";
  const std::int64_t noted = query_int(through);

  std::vector<std::string> asked = ids;
  asked.insert(asked.begin() + 10, own);
  auto behind = search_task_texts(store(), "kiwis", asked, 100);
  ASSERT_TRUE(behind) << behind.error().message();
  EXPECT_FALSE(behind->complete);
  EXPECT_EQ(behind->checked, 31);
  ASSERT_EQ(behind->matches.size(), 31u);
  EXPECT_EQ(behind->matches[10], (TaskTextMatch{own, "comment", "my own kiwis", false, false}));
  EXPECT_EQ(query_int(through), noted) << "the search indexed nothing";
  caught_up();
  EXPECT_EQ(task_text_index_is_whole(db()), false) << "held, as while the pull runs";

  pulling.reset();
  caught_up();
  EXPECT_EQ(task_text_index_is_whole(db()), true);
  auto whole = search_task_texts(store(), "kiwis", asked, 100);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->complete);
  auto by_task = [](const TaskTextMatch& a, const TaskTextMatch& b) { return a.task_id < b.task_id; };
  std::ranges::sort(behind->matches, by_task);
  std::ranges::sort(whole->matches, by_task);
  EXPECT_EQ(whole->matches, behind->matches);
}

// The catch-up killed at random moments, again and again: after each kill every event
// up to the index's note is found in it and none after it is (a step's texts and its
// note are committed together, so none is indexed twice or passed over), and a
// restart goes on to the end.
TEST_F(TaskTextIndexTest, ACatchUpKilledAtAnyMomentLeavesTheIndexRightAsFarAsItsNote) {
  constexpr int kTasks = 1'500;
  std::optional<TaskTextIndexCatchUpHold> pulling(std::in_place, db());
  std::vector<Event> events;
  std::vector<std::string> words;  // each description's own word
  const std::string filler(1'200, 'x');
  for (int at = 0; at < kTasks; ++at) {
    const std::string id = new_uuid();
    std::string word = "w";
    for (int rest = at, digit = 0; digit < 3; ++digit, rest /= 26) word += static_cast<char>('a' + rest % 26);
    words.push_back(word + "q");
    const Hlc stamp{10'000 + 2 * at, 0};
    events.push_back(testing::remote_event(new_uuid(), id, 1, stamp, "elsewhere", TaskCreated{at + 1, "T", std::nullopt}));
    events.push_back(testing::remote_event(new_uuid(), id, 2, Hlc{stamp.wall + 1, 0}, "elsewhere",
                                           DescriptionChanged{filler + " " + words.back() + " " + filler}));
  }
  import(events);
  const std::string file = database_file(db());
  const auto rowid_of = [&](int at) {
    return query_int("SELECT rowid FROM events WHERE type = 'description_changed' ORDER BY rowid LIMIT 1 OFFSET " +
                     std::to_string(at));
  };
  const auto indexed = [&](int at) {
    Statement statement = *db().prepare("SELECT rowid FROM task_text_index WHERE task_text_index MATCH ?1");
    EXPECT_TRUE(statement.bind_all(*text_index_query(words[at])));
    const std::int64_t rowid = rowid_of(at);
    bool found = false;
    while (*statement.step()) found = found || *statement.column_int64(0) == rowid;
    return found;
  };
  const auto check_up_to_the_note = [&] {
    const std::int64_t through = query_int("SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'task_text_index_through'");
    for (int at = 0; at < kTasks; at += 7) {
      EXPECT_EQ(indexed(at), rowid_of(at) <= through) << "task " << at << ", note at " << through;
    }
    return through;
  };

  ASSERT_TRUE(wait_for_task_text_index_catch_ups(std::chrono::seconds(30)));  // no other thread at the fork
  std::int64_t last_note = 0;
  bool finished = false;
  // Each round lets the catch-up run longer before the kill, until one gets to the end.
  for (int round = 0; round < 200 && !finished; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto own = Database::open(file, OpenMode::ReadWrite);
      const bool whole = own && catch_up_task_text_index_in_steps(*own, {}).value_or(false);
      ::_exit(whole ? 0 : 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + 2 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    finished = WIFEXITED(status);
    if (finished) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const std::int64_t note = check_up_to_the_note();
    EXPECT_GE(note, last_note);
    last_note = note;
  }
  EXPECT_TRUE(finished) << "a catch-up left alone long enough gets to the end";

  // Started again, it goes on from its note to the end.
  pulling.reset();
  store_.reset();
  store_.emplace(open_again());
  caught_up();
  EXPECT_EQ(task_text_index_is_whole(db()), true);
  check_up_to_the_note();
}

// The disk full in the middle of a catch-up (the file may grow no further): the step
// fails whole, the index is as it was, and the catch-up goes on once there is room.
TEST_F(TaskTextIndexTest, ACatchUpThatRunsOutOfRoomLeavesTheIndexAsItWas) {
  std::optional<TaskTextIndexCatchUpHold> pulling(std::in_place, db());
  const std::vector<std::string> ids = import_tasks(200, std::string(3'000, 'y') + " a plum");
  const std::string through = "SELECT CAST(value AS INTEGER) FROM meta WHERE key = 'task_text_index_through'";
  const std::int64_t noted = query_int(through);
  ASSERT_TRUE(wait_for_task_text_index_catch_ups(std::chrono::seconds(30)));
  auto own = Database::open(database_file(db()), OpenMode::ReadWrite);
  ASSERT_TRUE(own);
  ASSERT_TRUE(own->exec("PRAGMA max_page_count = " + std::to_string(query_int("PRAGMA page_count"))));
  auto full = catch_up_task_text_index_in_steps(*own, {});
  ASSERT_FALSE(full);
  EXPECT_EQ(query_int(through), noted);
  EXPECT_EQ(task_text_index_is_whole(db()), false);

  ASSERT_TRUE(own->exec("PRAGMA max_page_count = 1073741823"));
  EXPECT_EQ(catch_up_task_text_index_in_steps(*own, {}), true);
  auto found = search_task_texts(store(), "plum", {}, 10);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_TRUE(found->complete);
  EXPECT_EQ(found->matches.size(), ids.size());
}

// An imported issue's events are written as one run: the index takes its texts as it
// goes, so that it still covers the whole log after it.
TEST_F(TaskTextIndexTest, TheTextsOfARunAreIndexedAsItIsWritten) {
  const std::string task = create_task("Imported");
  const std::vector<RunEvent> run = {{Actor::user(), DescriptionChanged{"the issue's delta body"}, 6'000},
                                     {Actor::user(), CommentAdded{new_uuid(), "an epsilon remark", std::nullopt}, 6'001},
                                     {Actor::user(), CommentAdded{new_uuid(), "a zeta remark", std::nullopt}, 6'002}};
  {
    auto transaction = Transaction::begin(db());
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(append_run_in_transaction(store(), *transaction, task, run));
    ASSERT_TRUE(transaction->commit());
  }
  EXPECT_EQ(task_text_index_is_whole(db()), true);
  for (const char* query : {"delta", "epsilon", "zeta"}) EXPECT_TRUE(named(task, query)) << query;
}

// A text that many tasks hold is looked for in the tasks the page asks about, in its
// order, until as many as it asks for hold it; a rare one in every task at once.
TEST_F(TaskTextIndexTest, ManyTasksAreLookedAtInThePagesOrderAndFewAtOnce) {
  std::vector<std::string> ids = import_tasks(520, "a common text");
  caught_up();
  const std::string rare = task_with_comment("a rare word");
  std::reverse(ids.begin(), ids.end());
  std::vector<std::string> asked = {rare, ids[0], ids[1], ids[2], ids[3]};
  auto found = search_task_texts(store(), "common", asked, 2);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_FALSE(found->complete);
  EXPECT_EQ(found->checked, 3) << "the rare task holds nothing; two of the others do";
  ASSERT_EQ(found->matches.size(), 2u);
  EXPECT_EQ(found->matches[0].task_id, ids[0]);
  EXPECT_EQ(found->matches[1].task_id, ids[1]);

  found = search_task_texts(store(), "rare", asked, 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (TaskTextSearch{{{rare, "comment", "a rare word", false, false}}, 5, true}));
}

TEST_F(TaskTextIndexTest, ATextOrAListPastItsBoundIsRefusedNamingIt) {
  auto found = search_task_texts(store(), std::string(kMaxSearchTextBytes + 1, 'a'), {}, 1);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "the search text is longer than 4096 bytes");
  found = search_task_texts(store(), "a", std::vector<std::string>(kMaxSearchedTasks + 1, "x"), 1);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "the search asks about 5001 tasks at once, more than 5000");
}

}  // namespace
}  // namespace corvanite
