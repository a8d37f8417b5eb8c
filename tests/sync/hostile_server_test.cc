// A started host (`corvanite --serve`, a process of its own, driven through
// /api/invoke as the page drives it) linked to a stand-in sync server that answers as
// a hostile one would: stamps far ahead of the clock or with their counter at its top,
// numbers at the top of 64 bits, events that do not read among good ones, an event id
// given again with other content, and payloads padded with what no field reads. What
// is refused is named in the sync status alone, the events around it come in, the
// pull goes on afterwards, and the user's edits win and go out.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "store/project_store.h"
#include "store/registry.h"
#include "support/eventually.h"
#include "support/fake_cloud_server.h"
#include "support/peak_memory.h"
#include "support/served_host.h"
#include "support/test_environment.h"
#include "sync/sync_cycle.h"
#include "sync/sync_fixture.h"
#include "util/clock.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::FakeCloudServer;
using testing::ServedHost;
using testing::task_uuid;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
// 9999-12-31T23:59:59Z.
constexpr std::int64_t kYear9999 = 253'402'300'799'000;

std::string title_changed(const std::string& title) { return json{{"type", "title_changed"}, {"title", title}}.dump(); }

// An element of a pull page as these bytes: `payload` is the payload's JSON string as
// it stands in the reply, quotes and escapes included; `extra` adds members.
std::string element(const std::string& id, const std::string& task_id, std::int64_t seq, std::int64_t wall,
                    const std::string& payload, std::int64_t counter = 0, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","taskId":")" + task_id + R"(","seq":)" + std::to_string(seq) +
         R"(,"hlcWall":)" + std::to_string(wall) + R"(,"hlcCounter":)" + std::to_string(counter) +
         R"(,"replicaId":"elsewhere","actorKind":"user","actorId":null,"eventType":"x","payload":)" + payload +
         R"(,"timestamp":)" + std::to_string(wall) + extra + "}";
}
std::string as_text(const std::string& payload) { return json(payload).dump(); }

class HostileServerTest : public ::testing::Test {
 protected:
  HostileServerTest() { host_.emplace(env_.root() / "host", std::map<std::string, std::optional<std::string>>{}); }
  ~HostileServerTest() override { host_->stop(); }

  // A project of the host linked to the server's cloud project `cloud_id`, which holds
  // `events` (element texts with their places).
  struct Placed {
    std::int64_t wall;
    std::int64_t counter;
    std::string id;
    std::string text;
  };
  std::string linked_project(const std::string& cloud_id, const std::vector<Placed>& events) {
    cloud_.add_project(cloud_id, "Board " + cloud_id, "BRD");
    for (const Placed& event : events) add(cloud_id, event);
    const std::string key = "BR" + std::string(1, static_cast<char>('A' + projects_++));
    const std::string project = host_->ok("create_project", {{"name", "Board " + cloud_id}, {"key", key},
                                                             {"repoPaths", json::array()}})["id"];
    host_->ok("enable_cloud_sync", {{"projectId", project}, {"serverUrl", cloud_.url()},
                                    {"token", FakeCloudServer::kToken}, {"cloudProjectId", cloud_id}});
    return project;
  }
  void add(const std::string& cloud_id, const Placed& event) {
    cloud_.add_event_text(cloud_id, {event.wall, event.counter, "elsewhere", event.id}, event.text);
  }
  json status(const std::string& project) { return host_->ok("get_sync_status", {{"projectId", project}}); }
  std::string message_once_done(const std::string& project) {
    EXPECT_TRUE(eventually([&] { return status(project)["status"] != "syncing"; }, std::chrono::seconds(60)));
    return status(project).value("message", "");
  }
  // A cycle woken now that has run to its end.
  void sync_now(const std::string& project, const std::string& cloud_id) {
    const std::size_t before = cloud_.requests("GET /projects/" + cloud_id + "/events/pull").size();
    host_->ok("force_sync", {{"projectId", project}});
    ASSERT_TRUE(eventually(
        [&] {
          return cloud_.requests("GET /projects/" + cloud_id + "/events/pull").size() > before &&
                 status(project)["status"] != "syncing";
        },
        std::chrono::seconds(60)));
  }
  json task(const std::string& project, const std::string& task_id) {
    return host_->ok("get_task", {{"projectId", project}, {"taskId", task_id}});
  }
  SyncCursor pull_cursor(const std::string& project) {
    auto registry = open_registry();
    EXPECT_TRUE(registry);
    return registry ? registry->read_pull_cursor(project).value_or(SyncCursor{}) : SyncCursor{};
  }

  testing::TestEnvironment env_;
  FakeCloudServer cloud_;
  std::optional<ServedHost> host_;
  int projects_ = 0;
};

// A stamp in the year 9999 is held back, and named, without moving the cursor past it:
// later events of other installations still come in. A stamp a minute ahead whose
// counter is at its top is taken, and the user's edit after it sorts after it, wins
// and goes out. A seq at the top of 64 bits and a comment timed at the last
// millisecond 64 bits hold are refused; the user's next edit gets the next small seq.
TEST_F(HostileServerTest, StampsCountersAndNumbersFromElsewhereAreHeldToTheirRanges) {
  const std::int64_t now = now_millis();
  const std::int64_t ahead = now + 60'000;
  const std::string remote = task_uuid("remote");
  const std::string comment = json{{"type", "comment_added"}, {"commentId", "c1"}, {"body", "hi"}}.dump();
  const std::string project = linked_project(
      "c1", {{now - 10'000, 0, "created", element("created", remote, 1, now - 10'000, as_text(testing::created("remote")))},
             {now - 9'000, 0, "seq-max", element("seq-max", remote, kInt64Max, now - 9'000, as_text(title_changed("seq")))},
             {now - 8'000, 0, "comment-max",
              R"({"id":"comment-max","taskId":")" + remote + R"(","seq":3,"hlcWall":)" + std::to_string(now - 8'000) +
                  R"(,"hlcCounter":0,"replicaId":"elsewhere","actorKind":"user","eventType":"x","payload":)" +
                  as_text(comment) + R"(,"timestamp":9223372036854775807})"},
             {ahead, 4294967295, "at-the-top", element("at-the-top", remote, 4, ahead, as_text(title_changed("peer")), 4294967295)},
             {kYear9999, 0, "year-9999", element("year-9999", remote, 5, kYear9999, as_text(title_changed("9999")))}});

  const std::string message = message_once_done(project);
  EXPECT_TRUE(message.starts_with("pulled event year-9999 refused: its stamp is ")) << message;
  EXPECT_NE(message.find(" years ahead of this machine's clock, more than the 5 minutes taken; it comes in once this "
                         "clock is that near it; 2 pulled events refused, the latest comment-max: timestamp "
                         "is outside its range of -62135596800000 to 253402300799999"),
            std::string::npos)
      << message;
  EXPECT_EQ(pull_cursor(project), (SyncCursor{ahead, 4294967295, "elsewhere", "at-the-top"}));
  EXPECT_EQ(task(project, remote)["title"], "peer");
  EXPECT_TRUE(task(project, remote)["comments"].empty());

  // The user's edit sorts after the peer's stamp at its counter's top, and goes out.
  EXPECT_EQ(host_->ok("set_title", {{"projectId", project}, {"taskId", remote}, {"title", "mine"}})["title"], "mine");
  sync_now(project, "c1");
  EXPECT_EQ(task(project, remote)["title"], "mine");
  json pushed;
  for (const json& event : cloud_.events("c1")) {
    if (event["replicaId"] != "elsewhere") pushed = event;
  }
  ASSERT_FALSE(pushed.is_null());
  EXPECT_EQ(json::parse(pushed["payload"].get<std::string>())["title"], "mine");
  EXPECT_EQ(pushed["hlcWall"], ahead + 1);
  EXPECT_EQ(pushed["hlcCounter"], 0);
  EXPECT_EQ(pushed["seq"], 5) << "the refused seq is not counted";

  // A later event of another installation still comes in; the one of 9999 waits.
  const std::string other = task_uuid("other");
  add("c1", {ahead + 1'000, 0, "later", element("later", other, 1, ahead + 1'000, as_text(testing::created("later")))});
  sync_now(project, "c1");
  EXPECT_EQ(task(project, other)["title"], "later");
  EXPECT_TRUE(status(project)["message"].get<std::string>().starts_with("pulled event year-9999 refused"));
  EXPECT_EQ(task(project, remote)["title"], "mine");
}

// Each kind of event that does not read, between good ones: the good ones come in,
// the status names the bad one and why, and the cursor passes it.
TEST_F(HostileServerTest, AnEventThatDoesNotReadIsRefusedAloneAndTheEventsAroundItComeIn) {
  const std::int64_t at = now_millis() - 60'000;
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    std::string what;
    std::string bad;  // the element as it stands in the reply
    std::string message;
  };
  const std::string task_id = task_uuid("task");
  const auto bad = [&](const std::string& payload, const std::string& extra = "") {
    return element("bad", task_id, 2, at + 2, payload, 0, extra);
  };
  const std::vector<Case> cases = {
      {"bytes that are not UTF-8", bad("\"{\\\"type\\\":\\\"title_changed\\\",\\\"title\\\":\\\"\xFF\\\"}\""),
       "pulled event bad refused: it does not read: invalid UTF-8 in string at line 1 column 233"},
      {"a lone surrogate in the reply", bad(R"("{\"type\":\"title_changed\",\"title\":\"\ud800\"}")"),
       "pulled event bad refused: it does not read: unexpected end of hex escape at line 1 column 240"},
      {"a lone surrogate in the payload", bad(R"("{\"type\":\"title_changed\",\"title\":\"\\ud800\"}")"),
       "pulled event bad refused: its payload does not read: unexpected end of hex escape at line 1 column 40"},
      {"a payload nested 100,000 deep", bad(as_text(R"({"type":"title_changed","title":"t","x":)" + deep + "}")),
       "pulled event bad refused: its payload does not read: recursion limit exceeded at line 1 column 167"},
      {"a member nested 100,000 deep", bad(as_text(title_changed("t")), R"(,"x":)" + deep),
       "pulled event bad refused: it does not read: recursion limit exceeded at line 1 column 395"},
      {"an id stored already with other content",
       element("first", task_id, 2, at + 2, as_text(title_changed("again"))),
       "pulled event first refused: its id is stored already with other content, which is kept"},
  };
  std::vector<std::string> projects;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const std::string cloud_id = "c" + std::to_string(n);
    projects.push_back(linked_project(
        cloud_id, {{at, 0, "first", element("first", task_id, 1, at, as_text(testing::created("before")))},
                   {at + 2, 0, "bad", cases[n].bad},
                   {at + 4, 0, "after", element("after", task_id, 3, at + 4, as_text(title_changed("after")))}}));
  }
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(cases[n].what);
    EXPECT_EQ(message_once_done(projects[n]), cases[n].message);
    EXPECT_EQ(task(projects[n], task_id)["title"], "after");
    EXPECT_EQ(pull_cursor(projects[n]), (SyncCursor{at + 4, 0, "elsewhere", "after"}));
    // A cycle that finds nothing new still names it.
    sync_now(projects[n], "c" + std::to_string(n));
    EXPECT_EQ(status(projects[n])["message"], cases[n].message);
  }
}

// What is stored of a pulled payload is what its fields read: paddings of 20 MB, one
// in the payload and one beside it, and a million members that no field reads leave
// one small row for one change of priority.
TEST_F(HostileServerTest, WhatNoFieldReadsIsNotStored) {
  const std::int64_t at = now_millis() - 60'000;
  const std::string task_id = task_uuid("padded");
  const std::string padding(20'000'000, 'p');
  std::string payload = R"({"type":"priority_changed","priority":"urgent","padding":")" + padding + "\"";
  for (int n = 0; n < 1'000'000; ++n) payload += ",\"k" + std::to_string(n) + "\":0";
  payload += "}";
  const std::string project = linked_project(
      "c1", {{at, 0, "created", element("created", task_id, 1, at, as_text(testing::created("padded")))},
             {at + 1, 0, "padded",
              element("padded", task_id, 2, at + 1, as_text(payload), 0, R"(,"beside":")" + padding + "\"")}});
  ASSERT_TRUE(eventually([&] { return status(project)["status"] == "synced"; }, std::chrono::seconds(120)))
      << status(project).dump();
  EXPECT_EQ(task(project, task_id)["priority"], "urgent");

  auto store = open_project_store(project);
  ASSERT_TRUE(store) << store.error().message();
  auto stored = store->database().prepare("SELECT payload FROM events WHERE id = 'padded'");
  ASSERT_TRUE(stored && *stored->step());
  EXPECT_EQ(*stored->column_text(0), R"({"type":"priority_changed","priority":"urgent"})");
  std::uintmax_t folder = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(env_.data_dir())) {
    if (entry.is_regular_file()) folder += entry.file_size();
  }
  EXPECT_LT(folder, 8'000'000u) << "the data folder holds " << folder << " bytes";
}


// A server that makes each page of the pull as large as a page may be gets no more of
// them held at once than a few pages' bound: a run of pages fetched ahead ends once it
// holds that much, and what the pull let go of is handed back afterwards. The events
// all fall on one task, past what it may hold, so that they are refused rather than
// stored and only the pull's memory is measured.
TEST_F(HostileServerTest, PagesAsLargeAsAPageMayBeAreHeldAFewAtATime) {
  constexpr int kPages = 12;
  const std::int64_t at = now_millis() - 600'000;
  const std::string task_id = task_uuid("great pages");
  const std::string description = as_text(
      json{{"type", "description_changed"}, {"description", std::string(34'000, 'd')}}.dump());
  std::vector<Placed> events{{at, 0, "created", element("created", task_id, 1, at, as_text(testing::created("pages")))}};
  for (int n = 0; n < kPages * static_cast<int>(kPullPageSize); ++n) {
    const std::string id = "great-" + std::to_string(n);
    events.push_back({at + 1 + n, 0, id, element(id, task_id, 2 + n, at + 1 + n, description)});
  }
  testing::PeakMemory memory(host_->pid());
  ASSERT_TRUE(memory.mark());
  const std::string project = linked_project("c1", events);
  events.clear();
  ASSERT_TRUE(eventually([&] { return pull_cursor(project).event_id == "great-" + std::to_string(kPages * kPullPageSize - 1); },
                         std::chrono::seconds(240)))
      << status(project).dump();
  // Two runs of pages of 34 MB each: the one imported and the next one fetched, each
  // ended past kMaxPullRunBytes; with ten pages a run it held 1 GB and more.
  EXPECT_LT(memory.growth(), std::size_t{600} << 20) << "the host grew " << (memory.growth() >> 20) << " MiB";
  EXPECT_EQ(task(project, task_id)["title"], "pages");
}

}  // namespace
}  // namespace corvanite
