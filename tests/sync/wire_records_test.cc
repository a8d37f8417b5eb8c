// The bodies exchanged with the sync server: requests in declared order with their
// null and left-out rules, pushed payloads with sorted keys, and replies that fail as
// a whole on any wrong value while skipping keys they do not know.
#include "sync/wire_records.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvanite {
namespace {

// These tests call the wire functions directly, with no server or transport: write_request turns a
// request record into JSON text, and read_reply turns a reply body into a record or an error.
// Written text is compared whole, so key order and the treatment of absent values are part of what
// is fixed. Reading is strict about values and lenient about key order and unknown keys. One error
// spoils a whole reply, except inside the events of a pull, where a bad element is set aside by
// itself.
TEST(WireRecordsTest, RequestsAreWrittenInDeclaredOrderWithTheirAbsentValueRules) {
  EXPECT_EQ(write_request(RegisterRequest{"a@b.c", "pw", std::nullopt}),
            R"({"email":"a@b.c","password":"pw","name":null})");
  // An empty name stays an empty string and is distinct from an absent one, which is written as
  // null.
  EXPECT_EQ(write_request(RegisterRequest{"a@b.c", "pw", ""}), R"({"email":"a@b.c","password":"pw","name":""})");
  EXPECT_EQ(write_request(LoginRequest{"a@b.c", "p\"w"}), R"({"email":"a@b.c","password":"p\"w"})");
  EXPECT_EQ(write_request(AuthCallbackRequest{"sub", "a@b.c", std::nullopt}),
            R"({"subject":"sub","email":"a@b.c","name":null})");
  // Unlike name in the requests above, an absent seedMaxNumber is left out instead of being
  // written as null.
  EXPECT_EQ(write_request(CreateCloudProjectRequest{"Board", "BRD", std::nullopt}), R"({"name":"Board","key":"BRD"})");
  EXPECT_EQ(write_request(CreateCloudProjectRequest{"Board", "BRD", 12}),
            R"({"name":"Board","key":"BRD","seedMaxNumber":12})");
  EXPECT_EQ(write_request(SeedNumberRequest{-3}), R"({"seedMaxNumber":-3})");
  EXPECT_EQ(write_request(AllocateNumberRequest{"t1", std::nullopt}), R"({"taskId":"t1","pendingNumber":null})");
  EXPECT_EQ(write_request(AllocateNumberRequest{"t1", 7}), R"({"taskId":"t1","pendingNumber":7})");
}

TEST(WireRecordsTest, PushedEventsCarryTheirPayloadAsAnObjectWithSortedKeys) {
  // The payload is given as type, state, reason, with z before a inside. Sorting reaches the
  // nested object as well, while the event's own fields keep their declared order.
  PushEvent event{"e1", "t1", 2, 1700, 4, "r1", "user", std::nullopt, "state_changed",
                  nlohmann::json::parse(R"({"type":"state_changed","state":"done","reason":{"z":1,"a":2}})"), 99};
  EXPECT_EQ(write_request(PushRequest{{event}}),
            R"({"events":[{"id":"e1","taskId":"t1","seq":2,"hlcWall":1700,"hlcCounter":4,"replicaId":"r1",)"
            R"("actorKind":"user","actorId":null,"eventType":"state_changed",)"
            R"("payload":{"reason":{"a":2,"z":1},"state":"done","type":"state_changed"},"timestamp":99}]})");
  event.actor_kind = "agent";
  event.actor_id = "task-9";
  EXPECT_NE(write_request(event).find(R"("actorKind":"agent","actorId":"task-9")"), std::string::npos);
  EXPECT_EQ(write_request(PushRequest{}), R"({"events":[]})");
}

TEST(WireRecordsTest, RepliesAreReadByKeyInAnyOrderSkippingUnknownKeys) {
  // White space is allowed on both sides of the body, and an unknown key is skipped with
  // everything nested in it.
  const auto auth = read_reply<AuthCallbackResponse>(
      " {\"extra\":{\"deep\":[1,{\"x\":null}]},\"userId\":\"u1\",\"token\":\"t\"}\r\n\t");
  ASSERT_TRUE(auth) << auth.error().display();
  EXPECT_EQ(auth->token, "t");
  EXPECT_EQ(auth->user_id, "u1");
  EXPECT_EQ(to_json_text(*auth), R"({"token":"t","userId":"u1"})");

  // Numbers are taken within their range, the most the page reads exactly.
  const auto big = read_reply<SeedNumberResponse>(R"({"nextNumber":9007199254740991})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->next_number, 9007199254740991);
  const std::string past = "next number is outside its range of -9007199254740991 to 9007199254740991";
  // Both values fit a 64-bit integer, so it is the range check that refuses them and not the
  // number parser.
  for (const char* body : {R"({"nextNumber":9007199254740993})", R"({"nextNumber":-9223372036854775808})"}) {
    const auto refused = read_reply<SeedNumberResponse>(body);
    ASSERT_FALSE(refused) << body;
    EXPECT_EQ(refused.error().display(), past);
  }
}

TEST(WireRecordsTest, AnyWrongValueFailsTheWholeReply) {
  // 1.0 and 1e3 are whole in value but written as floating point, which is refused.
  // 9223372036854775808 is one more than a signed 64-bit integer holds. A repeated key and
  // anything but white space after the closing brace fail as well.
  const std::vector<std::string> bad = {
      R"({"nextNumber":1.0})",
      R"({"nextNumber":1e3})",
      R"({"nextNumber":"5"})",
      R"({"nextNumber":null})",
      R"({"nextNumber":9223372036854775808})",
      R"({"nextNumber":1,"nextNumber":2})",
      R"({"nextNumber":1} x)",
      R"({"nextNumber":1}{})",
      R"({})",
      R"(not json)",
      "",
      R"([])",
  };
  for (const std::string& body : bad) EXPECT_FALSE(read_reply<SeedNumberResponse>(body)) << body;
  EXPECT_FALSE(read_reply<AuthCallbackResponse>(R"({"token":"t"})"));
  EXPECT_FALSE(read_reply<AuthCallbackResponse>(R"({"token":"t","userId":null})"));
}

TEST(WireRecordsTest, PulledEventsReadActorIdAsOptionalAndPayloadOnlyAsText) {
  // The counter is 2^32, one past the largest 32-bit value. It still fits the 64-bit field, so the
  // event can be read and then marked with a refusal.
  const std::string fields = R"("id":"e1","taskId":"t1","seq":1,"hlcWall":5,"hlcCounter":4294967296,)"
                             R"("replicaId":"r","actorKind":"agent","eventType":"task_created","timestamp":3)";
  const std::string payload = R"("payload":"{\"type\":\"title_changed\",\"title\":\"x\"}")";
  // The two events differ in one point: the first has no actorId and the second has it as null.
  // Both must read as absent.
  const auto page = read_reply<PullResponse>(R"({"hasMore":false,"events":[{)" + fields + "," + payload +
                                             R"(},{)" + fields + "," + payload + R"(,"actorId":null}]})");
  ASSERT_TRUE(page) << page.error().display();
  ASSERT_EQ(page->events.size(), 2u);
  const auto& first = std::get<PulledEvent>(page->events[0]);
  EXPECT_FALSE(first.actor_id);
  EXPECT_FALSE(std::get<PulledEvent>(page->events[1]).actor_id);
  EXPECT_EQ(first.hlc_counter, 4294967296);
  // One level of escaping is removed and the payload stays text: it is not parsed at this stage.
  EXPECT_EQ(first.payload, R"({"type":"title_changed","title":"x"})");
  // A counter past the 32 bits a stamp keeps refuses the event alone; the page reads.
  EXPECT_EQ(first.refusal, "hlc counter is outside its range of 0 to 4294967295");

  EXPECT_TRUE(read_reply<PullResponse>(R"({"events":[],"hasMore":false})"));
  EXPECT_FALSE(read_reply<PullResponse>(R"({"events":[]})"));
  // The event object is closed but the array is not, so the list has no end and the whole reply
  // fails, unlike a bad element inside a complete list.
  EXPECT_FALSE(read_reply<PullResponse>(R"({"events":[{"id":"e1"})"));  // no end to its elements
}

// One element that does not read spoils only itself: it is kept in its place as
// unreadable, with why and what of its id and place reads, and the elements around
// it read as usual.
TEST(WireRecordsTest, AnElementThatDoesNotReadIsKeptInItsPlaceWithWhatOfItReads) {
  // Holds the four parts of a cursor. They come first in each element that uses them, so they have
  // been read by the time the fault is reached.
  const std::string place = R"("id":"e2","hlcWall":7,"hlcCounter":1,"replicaId":"r",)";
  const std::string rest = R"("taskId":"t1","seq":2,"actorKind":"user","eventType":"x","timestamp":7)";
  const std::string good = R"({"id":"e1","taskId":"t1","seq":1,"hlcWall":5,"hlcCounter":0,"replicaId":"r",)"
                           R"("actorKind":"user","eventType":"x","payload":"{}","timestamp":5})";
  struct Case {
    const char* what;
    std::string element;
    std::string id;
    bool placed;
    std::string reason;
  };
  // The reader gives up on this nesting early, yet the end of the element must still be found or
  // the good element after it would be lost.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  // Columns count from the start of the element, not of the page. For "no payload" the opening
  // brace, 53 bytes of place, 70 of rest and the closing brace make 125, which is the column
  // reported. In the deep case 148 bytes precede the brackets, so column 275 is the 127th of them.
  const std::vector<Case> cases = {
      {"a payload object instead of text", "{" + place + rest + R"(,"payload":{"type":"x"}})", "e2", true,
       "invalid type: map, expected a string at line 1 column 135"},
      {"no payload", "{" + place + rest + "}", "e2", true, "missing field `payload` at line 1 column 125"},
      {"bytes that are not UTF-8", "{" + place + rest + ",\"payload\":\"\xFF\"}", "e2", true,
       "invalid UTF-8 in string at line 1 column 137"},
      {"a lone surrogate", "{" + place + rest + R"(,"payload":"\ud800"})", "e2", true,
       "unexpected end of hex escape at line 1 column 143"},
      {"nesting far past the reader's limit", "{" + place + rest + R"(,"payload":"{}","extra":)" + deep + "}", "e2",
       true, "recursion limit exceeded at line 1 column 275"},
      {"an id that is not UTF-8", "{\"id\":\"e\xFF" "3\",\"hlcWall\":7}", "e\xEF\xBF\xBD" "3", false,
       "invalid UTF-8 in string at line 1 column 9"},
      {"not an object", "17", "", false, "invalid type: integer `17`, expected struct PulledEvent at line 1 column 2"},
  };
  for (const Case& c : cases) {
    // The faulty element stands between two good ones, so the test shows that reading resumes
    // after it and that the order is kept.
    const auto page = read_reply<PullResponse>(R"({"events":[)" + good + "," + c.element + "," + good +
                                               R"(],"hasMore":true})");
    ASSERT_TRUE(page) << c.what << ": " << page.error().display();
    ASSERT_EQ(page->events.size(), 3u) << c.what;
    EXPECT_TRUE(std::holds_alternative<PulledEvent>(page->events[0])) << c.what;
    EXPECT_TRUE(std::holds_alternative<PulledEvent>(page->events[2])) << c.what;
    const auto* unreadable = std::get_if<UnreadablePulledEvent>(&page->events[1]);
    ASSERT_NE(unreadable, nullptr) << c.what;
    EXPECT_EQ(unreadable->id, c.id) << c.what;
    // A place is given only when all four cursor parts read. With an id that is not UTF-8 there is
    // none, even though a repaired form of the id is kept for reporting.
    EXPECT_EQ(unreadable->place, c.placed ? std::optional(SyncCursor{7, 1, "r", "e2"}) : std::nullopt) << c.what;
    EXPECT_EQ(unreadable->reason, c.reason) << c.what;
  }
}

TEST(WireRecordsTest, TheProjectListIsReadAndWrittenInTheServersOrder) {
  const auto none = read_reply<std::vector<CloudProject>>(" [ ] ");
  ASSERT_TRUE(none);
  EXPECT_EQ(to_json_text(*none), "[]");

  // The first project has its keys shuffled and an unknown "owner". Writing restores the declared
  // key order and drops the unknown key, but leaves c2 ahead of c1, so the list itself is not
  // sorted.
  const auto two = read_reply<std::vector<CloudProject>>(
      R"([{"updatedAt":4,"createdAt":3,"nextNumber":2,"key":"ZZ","name":"Zed","id":"c2","owner":"x"},)"
      R"({"id":"c1","name":"Ay","key":"AY","nextNumber":1,"createdAt":1,"updatedAt":2}])");
  ASSERT_TRUE(two) << two.error().display();
  EXPECT_EQ(to_json_text(*two),
            R"([{"id":"c2","name":"Zed","key":"ZZ","nextNumber":2,"createdAt":3,"updatedAt":4},)"
            R"({"id":"c1","name":"Ay","key":"AY","nextNumber":1,"createdAt":1,"updatedAt":2}])");

  // The second project lacks most of its fields and takes the complete first one down with it: the
  // leniency shown to pulled events does not extend to projects.
  EXPECT_FALSE(read_reply<std::vector<CloudProject>>(
      R"([{"id":"c1","name":"Ay","key":"AY","nextNumber":1,"createdAt":1,"updatedAt":2},{"id":"c2"}])"));
  EXPECT_FALSE(read_reply<std::vector<CloudProject>>(R"({"id":"c1"})"));
}

}  // namespace
}  // namespace corvanite
