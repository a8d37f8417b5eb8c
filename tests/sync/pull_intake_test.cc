// What the pull takes of a page. Every number the sync server's replies bring, found
// by walking the declared fields of each reply record and of every kind of payload a
// pulled event carries, is held to its range where it is used, so that a number added
// to a record without a range fails here; a stamp is taken up to the clock's bound
// ahead; and what the status tells of a refusal is short whatever the event holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "model/event_shapes.h"
#include "sync/pull_intake.h"
#include "sync/wire_record_shapes.h"
#include "util/clock.h"

namespace corvanite {
namespace {

using nlohmann::json;

template <class T>
struct Unwrapped {
  using type = T;
};
template <class T>
struct Unwrapped<std::optional<T>> {
  using type = T;
};

template <class T>
constexpr bool kIsNumber = std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint32_t>;

// A number field: the keys that lead to it, and whether it is 64 bits wide.
struct NumberField {
  std::vector<std::string> path;
  bool wide = false;
};

// The number fields of R and of the records within it.
template <class R>
void collect_numbers(const std::vector<std::string>& prefix, std::vector<NumberField>& out) {
  json_detail::each_field_while<R>([&](auto index) {
    constexpr std::size_t I = decltype(index)::value;
    using Value = typename Unwrapped<typename json_detail::FieldAt<R, I>::Value>::type;
    std::vector<std::string> path = prefix;
    path.emplace_back(json_detail::field_key<R, I>());
    if constexpr (kIsNumber<Value>) {
      out.push_back({path, std::is_same_v<Value, std::int64_t>});
    } else if constexpr (json_detail::ShapedRecord<Value>) {
      collect_numbers<Value>(path, out);
    }
    return true;
  });
}

template <class R>
std::set<std::string> number_keys() {
  std::vector<NumberField> fields;
  collect_numbers<R>({}, fields);
  std::set<std::string> keys;
  for (const NumberField& field : fields) keys.insert(field.path.back());
  return keys;
}

json& at_path(json& value, const std::vector<std::string>& path) {
  json* at = &value;
  for (const std::string& key : path) at = &(*at)[key];
  return *at;
}

PulledEvent good_event(std::string payload) {
  const std::int64_t now = now_millis();
  return {"e1", "00000000-0000-4000-8000-000000000001", 1, now - 1'000, 0, "elsewhere", "user", std::nullopt,
          "x", std::move(payload), now - 1'000};
}

// Each kind of payload with each of its numbers out of range, every other number 1.
TEST(PullIntakeTest, EveryNumberOfEveryPayloadKindIsHeldToItsRange) {
  std::size_t numbers = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using Variant = std::variant_alternative_t<I, EventPayload>;
          std::vector<NumberField> fields;
          collect_numbers<Variant>({}, fields);
          json sample = event_payload_to_value(EventPayload(std::in_place_index<I>));
          for (const NumberField& field : fields) at_path(sample, field.path) = 1;
          SCOPED_TRACE(sample.dump());
          EXPECT_TRUE(from_pulled_event(good_event(sample.dump())));
          for (const NumberField& field : fields) {
            const json wrong[] = {-1, field.wide ? json(std::numeric_limits<std::int64_t>::max())
                                                 : json(std::uint64_t{4294967296})};
            for (const json& value : wrong) {
              json payload = sample;
              at_path(payload, field.path) = value;
              EXPECT_FALSE(from_pulled_event(good_event(payload.dump()))) << payload.dump();
            }
            ++numbers;
          }
        }(),
        ...);
  }(std::make_index_sequence<std::variant_size_v<EventPayload>>{});
  EXPECT_EQ(numbers, 6u) << "task numbers, a commit's time, a pull request's number, line hints and lines";
}

// The numbers of the event itself, read through the page as the pull reads it.
TEST(PullIntakeTest, EveryNumberOfAPulledEventIsHeldToItsRange) {
  EXPECT_EQ(number_keys<PulledEvent>(), (std::set<std::string>{"seq", "hlcWall", "hlcCounter", "timestamp"}));
  const std::int64_t now = now_millis();
  struct Case {
    const char* what;
    void (*spoil)(PulledEvent&);
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"seq 0", [](PulledEvent& e) { e.seq = 0; }, "seq 0 is out of range (1 to 9007199254740991)"},
      {"seq at the top of 64 bits", [](PulledEvent& e) { e.seq = std::numeric_limits<std::int64_t>::max(); },
       "seq 9223372036854775807 is out of range (1 to 9007199254740991)"},
      {"a wall before 1970", [](PulledEvent& e) { e.hlc_wall = -1; }, "hlcWall -1 is out of range (0 to 8640000000000000)"},
      {"a counter past 32 bits", [](PulledEvent& e) { e.hlc_counter = 4294967296; },
       "hlcCounter 4294967296 is out of range (0 to 4294967295)"},
      {"a negative counter", [](PulledEvent& e) { e.hlc_counter = -1; }, "hlcCounter -1 is out of range (0 to 4294967295)"},
      {"a time past what a date holds", [](PulledEvent& e) { e.timestamp = std::numeric_limits<std::int64_t>::max(); },
       "timestamp 9223372036854775807 is out of range (0 to 8640000000000000)"},
      {"a time before 1970", [](PulledEvent& e) { e.timestamp = -1; }, "timestamp -1 is out of range (0 to 8640000000000000)"},
  };
  const std::string payload = R"({"type":"title_changed","title":"t"})";
  for (const Case& c : cases) {
    PulledEvent event = good_event(payload);
    c.spoil(event);
    std::vector<PulledElement> page = {event};
    const PageIntake intake = take_pulled_page(page, now);
    EXPECT_TRUE(intake.importable.empty()) << c.what;
    EXPECT_EQ(intake.refused, (std::vector<RefusedEvent>{{"e1", c.reason}})) << c.what;
    EXPECT_FALSE(intake.held) << c.what;
  }
  // A wall at the top of 64 bits is past the clock: held back, and the cursor stays.
  PulledEvent far = good_event(payload);
  far.hlc_wall = std::numeric_limits<std::int64_t>::max();
  std::vector<PulledElement> page = {good_event(payload), far};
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
    PulledEvent event = good_event(R"({"type":"title_changed","title":"t"})");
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

// The numbers of the other replies: the permanent number is a task's number and held
// to its range before it is recorded (sync_cycle_test); the rest are not used as
// numbers, only passed to the page as they came (a cloud project's) or not read.
TEST(PullIntakeTest, TheNumbersOfEveryOtherReplyAreKnown) {
  EXPECT_EQ(number_keys<AllocateNumberResponse>(), (std::set<std::string>{"permanentNumber"}));
  EXPECT_EQ(number_keys<CloudProject>(), (std::set<std::string>{"nextNumber", "createdAt", "updatedAt"}));
  EXPECT_EQ(number_keys<SeedNumberResponse>(), (std::set<std::string>{"nextNumber"}));
  EXPECT_EQ(number_keys<PushResponse>(), (std::set<std::string>{"inserted"}));
  EXPECT_TRUE(number_keys<AuthCallbackResponse>().empty());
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
