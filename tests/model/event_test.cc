// The event record's JSON list and the merge order; the repository display name.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/event.h"
#include "model/repo_name.h"

namespace corvanite {
namespace {

// Checks how events become a JSON list and how they are ordered for merging, plus the name shown
// for a repository path. The helper event builds a record from the four keys the merge order
// compares, wall time, counter, replica and id, and fixes the rest; the sort test then reads the
// result as a string of ids. Writing keeps the given order and leaves sorting to the caller.
Event event(std::string id, std::int64_t wall, std::uint32_t counter, std::string replica) {
  return {std::move(id), "t1", 1, {wall, counter}, std::move(replica), Actor::user(), wall, TitleChanged{"x"}};
}

TEST(EventRecord, ListIsWrittenInTheGivenOrder) {
  EXPECT_EQ(events_to_json({}), "[]");
  const std::vector<Event> events = {
      {"e2", "t1", 2, {1700000000000, 4294967295u}, "r1", Actor::agent("t1"), 1700000000001,
       StateChanged{TaskState::InReview, std::nullopt}},
      {"e1", "t1", 1, {1700000000000, 0}, "r1", Actor::user(), -5, TaskCreated{3, "T", std::nullopt}},
  };
  EXPECT_EQ(events_to_json(events),
            R"([{"id":"e2","taskId":"t1","seq":2,"hlc":{"wall":1700000000000,"counter":4294967295},"replicaId":"r1",)"
            R"("actor":{"kind":"agent","id":"t1"},"timestamp":1700000000001,"payload":{"type":"state_changed","state":"in_review"}},)"
            R"({"id":"e1","taskId":"t1","seq":1,"hlc":{"wall":1700000000000,"counter":0},"replicaId":"r1",)"
            R"("actor":{"kind":"user"},"timestamp":-5,"payload":{"type":"task_created","number":3,"title":"T","parentId":null}}])");
}

TEST(EventRecord, MergeOrderIsWallCounterReplicaThenId) {
  std::vector<Event> events = {
      event("b", 2, 0, "r1"), event("a", 2, 0, "r1"), event("z", 1, 7, "r9"),
      event("c", 2, 0, "r0"), event("d", 2, 1, "r0"), event("e", 1, 8, "r0"),
  };
  std::sort(events.begin(), events.end(), merge_order_before);
  std::string order;
  for (const Event& e : events) order += e.id;
  // z and e have wall 1 and go by counter, 7 before 8. Among those with wall 2, c leads by replica
  // r0, a and b tie until the id, and d comes last on counter 1 although its replica is r0.
  EXPECT_EQ(order, "zecabd");
  // The same comparison on the four keys alone, ids by bytes.
  EXPECT_LT((MergeOrderKey{5, 0, "r", "a"}), (MergeOrderKey{5, 0, "r", "b"}));
  EXPECT_LT((MergeOrderKey{5, 0, "R", "z"}), (MergeOrderKey{5, 0, "r", "a"}));
  // Byte c3 must rank above z, which holds only if bytes are compared as unsigned.
  EXPECT_LT((MergeOrderKey{5, 0, "r", "z"}), (MergeOrderKey{5, 0, "r", "\xc3\xa9"}));
  EXPECT_EQ(compare_merge_order(events[0], events[0]), std::strong_ordering::equal);
}

TEST(RepoDisplayName, LastNormalComponent) {
  // Empty and single-dot parts are skipped; a path whose last remaining part is .., or that has
  // none left, gives repo.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"/home/sam/app", "app"},  {"/home/sam/app/", "app"}, {"/home/sam/app/.", "app"},
      {"/home/sam/app/./", "app"}, {"a//b//", "b"},        {"app", "app"},
      {"./x", "x"},              {"/a/../b", "b"},          {"...", "..."},
      {"/", "repo"},             {"", "repo"},              {".", "repo"},
      {"..", "repo"},            {"/home/sam/..", "repo"},  {"/home/sam/../", "repo"},
      {"/srv/caf\xff", "caf\xef\xbf\xbd"},
  };
  for (const auto& [path, name] : rows) EXPECT_EQ(repo_display_name(path), name) << path;
}

}  // namespace
}  // namespace corvanite
