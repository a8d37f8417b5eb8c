// What the pull takes of a page: an event refused for a field past its bound or range
// (which the declarations hold, and the page's reading enforces) is refused alone and
// the cursor passes it; a stamp is taken up to the clock's bound ahead; and what the
// status tells of a refusal is short whatever the event holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sync/pull_intake.h"
#include "util/clock.h"

namespace corvanite {
namespace {

using nlohmann::json;

// An event stamped a second before `now`, the clock the test reads once.
PulledEvent good_event(std::string payload, std::int64_t now) {
  return {"e1", "00000000-0000-4000-8000-000000000001", 1, now - 1'000, 0, "elsewhere", "user", std::nullopt,
          "x", std::move(payload), now - 1'000};
}

// The numbers of the event itself, read through the page as the pull reads it: one
// out of its range refuses that event alone, named with the bound, and the cursor
// passes it.
TEST(PullIntakeTest, AnEventWithANumberOutOfItsRangeIsRefusedAloneAndPassed) {
  const std::int64_t now = now_millis();
  struct Case {
    const char* key;
    json value;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"seq", 0, "seq is outside its range of 1 to 9007199254740991"},
      {"seq", std::numeric_limits<std::int64_t>::max(), "seq is outside its range of 1 to 9007199254740991"},
      {"hlcCounter", 4294967296, "hlc counter is outside its range of 0 to 4294967295"},
      {"hlcCounter", -1, "hlc counter is outside its range of 0 to 4294967295"},
      {"timestamp", std::numeric_limits<std::int64_t>::max(),
       "timestamp is outside its range of -62135596800000 to 253402300799999"},
  };
  const json good = {{"id", "e1"},          {"taskId", "00000000-0000-4000-8000-000000000001"},
                     {"seq", 1},            {"hlcWall", now - 1'000},
                     {"hlcCounter", 0},     {"replicaId", "elsewhere"},
                     {"actorKind", "user"}, {"actorId", nullptr},
                     {"eventType", "x"},    {"payload", R"({"type":"title_changed","title":"t"})"},
                     {"timestamp", now - 1'000}};
  for (const Case& c : cases) {
    json spoiled = good;
    spoiled[c.key] = c.value;
    auto page = read_reply<PullResponse>(json{{"events", {spoiled}}, {"hasMore", false}}.dump());
    ASSERT_TRUE(page) << page.error().display();
    const PageIntake intake = take_pulled_page(page->events, now);
    EXPECT_TRUE(intake.importable.empty()) << c.key;
    EXPECT_EQ(intake.refused, (std::vector<RefusedEvent>{{"e1", c.reason}})) << c.key;
    EXPECT_FALSE(intake.held) << c.key;
    // Passed at its place as it came: what sorts after it there sorts after it.
    EXPECT_EQ(intake.cursor, (SyncCursor{now - 1'000, spoiled["hlcCounter"].get<std::int64_t>(), "elsewhere", "e1"}))
        << c.key;
  }
  // A wall at the top of 64 bits is past the clock: held back, and the cursor stays.
  const std::string payload = good["payload"];
  PulledEvent far = good_event(payload, now);
  far.hlc_wall = std::numeric_limits<std::int64_t>::max();
  std::vector<PulledElement> page = {good_event(payload, now), far};
  std::get<PulledEvent>(page[0]).id = "e0";
  const PageIntake intake = take_pulled_page(page, now);
  EXPECT_TRUE(intake.held);
  ASSERT_EQ(intake.importable.size(), 1u);
  EXPECT_EQ(intake.cursor, (SyncCursor{now - 1'000, 0, "elsewhere", "e0"}));
  ASSERT_EQ(intake.refused.size(), 1u);
  EXPECT_TRUE(intake.refused[0].held);
}

// The stamp's bound: five minutes ahead is taken, a millisecond more is held back.
TEST(PullIntakeTest, AStampIsTakenUpToTheClocksBoundAhead) {
  const std::int64_t now = 1'700'000'000'000;
  for (const auto& [ahead, held] : {std::pair{kMaxClockAheadMillis, false}, std::pair{kMaxClockAheadMillis + 1, true}}) {
    PulledEvent event = good_event(R"({"type":"title_changed","title":"t"})", now);
    event.hlc_wall = now + ahead;
    std::vector<PulledElement> page = {event};
    const PageIntake intake = take_pulled_page(page, now);
    EXPECT_EQ(intake.held, held) << ahead;
    EXPECT_EQ(intake.importable.size(), held ? 0u : 1u) << ahead;
    if (held) {
      EXPECT_EQ(intake.refused[0].reason,
                "its stamp is 301 s ahead of this machine's clock, more than the 5 minutes taken; it comes in once this "
                "clock is that near it");
    }
  }
}

// The reader's error quotes what it found (here a text of a megabyte where the seq
// should be, and an id as long); the status tells it in a few hundred bytes.
TEST(PullIntakeTest, ARefusalIsToldShortWhateverTheEventHolds) {
  const std::string huge(1'000'000, 'x');
  const auto page = read_reply<PullResponse>(R"({"hasMore":false,"events":[{"id":")" + huge + R"(","seq":")" + huge +
                                             R"("}]})");
  ASSERT_TRUE(page) << page.error().display();
  std::vector<PulledElement> events = page->events;
  const PageIntake intake = take_pulled_page(events, now_millis());
  ASSERT_EQ(intake.refused.size(), 1u);
  EXPECT_EQ(intake.refused[0].event_id, std::string(128, 'x') + "…");
  EXPECT_TRUE(intake.refused[0].reason.starts_with("it does not read: invalid type: string \"xxx"));
  EXPECT_LE(intake.refused[0].reason.size(), 1'003u);
}

}  // namespace
}  // namespace corvanite
