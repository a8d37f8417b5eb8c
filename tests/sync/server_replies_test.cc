// What a sync server writes back, fed byte for byte by a stand-in: a reply past its
// bound (as sent or as inflated) ends the request early and is an error with its
// cause, memory staying bounded; a reply that cannot be read is an error, not a lost
// connection; a page too large for the bound is asked for again smaller; and unlinking
// ends a request under way, after which nothing it brought is stored.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "store/sync_exchange.h"
#include "support/byte_reply_server.h"
#include "support/command_driver.h"
#include "support/peak_memory.h"
#include "sync/sync_cycle.h"
#include "sync/sync_fixture.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing::ByteReplyServer;
using testing::eventually;
using testing::pulled;

constexpr const char* kRemoteTask = "3f2b8c1e-5d4a-4e6f-8a7b-9c0d1e2f3a4b";

// A page of `count` events of one task, the first its creation.
std::string page_of(int count, bool has_more = false) {
  json events = json::array();
  for (int i = 0; i < count; ++i) {
    const std::string payload = i == 0 ? testing::created("remote")
                                       : json{{"type", "title_changed"}, {"title", std::to_string(i)}}.dump();
    events.push_back(pulled("e" + std::to_string(1000 + i), kRemoteTask, i + 1, 100 + i, payload));
  }
  return json{{"events", events}, {"hasMore", has_more}}.dump();
}

void write_endlessly(ByteReplyServer::Writer& writer, const std::string& piece) {
  while (writer.write(piece)) {
  }
}

class ServerRepliesTest : public testing::SyncTest {
 protected:
  void SetUp() override {
    project_ = add_project("Board", "BRD");
    sync().timing.interval = std::chrono::minutes(10);  // only wakes start further cycles
  }
  void TearDown() override { testing::stop_engines_and_wait(sync()); }

  SyncManager& sync() { return driver_.app().state()->sync; }
  SyncCycleResult cycle(const ByteReplyServer& server) {
    return sync_once(new_sync_transport(server.url(), "t"), project_, "c1", {});
  }
  void link_to(const ByteReplyServer& server) {
    ASSERT_TRUE(driver_
                    .ok("enable_cloud_sync", {{"projectId", project_},
                                              {"serverUrl", server.url()},
                                              {"token", "t"},
                                              {"cloudProjectId", "c1"}})
                    .is_null());
  }
  json status() { return driver_.ok("get_sync_status", {{"projectId", project_}}); }
  std::size_t stored_events() {
    ProjectStore store = project_store(project_);
    auto events = events_after_cursor(store, SyncCursor{}, 100'000);
    EXPECT_TRUE(events) << events.error().message();
    return events ? events->size() : 0;
  }

  testing::CommandDriver driver_;
  std::string project_;
};

TEST_F(ServerRepliesTest, APullReplyPastItsBoundEndsEarlyAsAnErrorWithMemoryBounded) {
  constexpr std::size_t kHalfGiB = std::size_t{512} << 20;
  const std::string spaces(std::size_t{1} << 16, ' ');
  struct Case {
    const char* name;
    std::function<void(ByteReplyServer::Writer&)> reply;
  };
  const Case cases[] = {
      {"512 MiB of JSON",
       [&](auto& writer) {
         if (writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}) +
                          ByteReplyServer::chunk(R"({"events":[)"))) {
           for (std::size_t sent = 0; sent < kHalfGiB && writer.write(ByteReplyServer::chunk(spaces));) {
             sent += spaces.size();
           }
         }
       }},
      {"a gzip bomb of 1 GiB",
       [](auto& writer) {
         if (writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Content-Encoding: gzip", "Connection: close"}))) {
           testing::write_gzip_of_zeros(writer, std::size_t{1} << 30);
         }
       }},
  };
  for (const Case& c : cases) {
    ByteReplyServer server([&](const ByteReplyServer::Request&, ByteReplyServer::Writer& writer) { c.reply(writer); });
    testing::PeakMemory memory;
    ASSERT_TRUE(memory.mark());
    const auto result = cycle(server);
    const std::size_t grown = memory.growth();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(),
              SyncCycleError::permanent("pull failed: unreadable reply: the reply is larger than 64 MiB"))
        << c.name << ": " << result.error().message;
    // The body grows to its bound, once: not to the reply's size.
    EXPECT_LT(grown, 3 * kMaxPullReplyBytes) << c.name;
    EXPECT_EQ(stored_events(), 0u) << c.name;
  }
}

TEST_F(ServerRepliesTest, AReplyThatCannotBeReadShowsAsAnErrorWithItsCauseNotAsOffline) {
  const std::string reply_text[] = {
      ByteReplyServer::json_reply(R"({"events":[{"id": garbage)"),
      "\x16\x03\x01 not a status line at all\r\n\r\n",
      ByteReplyServer::head("HTTP/1.1 200 OK", {"Content-Encoding: gzip", "Content-Length: 5", "Connection: close"}) +
          "bytes",
  };
  const std::string causes[] = {"unreadable reply: error decoding response body: ", "unreadable reply: ",
                                "unreadable reply: "};
  for (std::size_t i = 0; i < std::size(reply_text); ++i) {
    ByteReplyServer server([&](const ByteReplyServer::Request&, ByteReplyServer::Writer& writer) {
      (void)writer.write(reply_text[i]);
    });
    const auto result = cycle(server);
    ASSERT_FALSE(result) << i;
    EXPECT_EQ(result.error().kind, SyncCycleError::Kind::Permanent) << i;
    EXPECT_EQ(result.error().message.rfind("pull failed: " + causes[i], 0), 0u) << result.error().message;
    EXPECT_GT(result.error().message.size(), ("pull failed: " + causes[i]).size()) << "the cause is named";
  }

  // The engine shows it so.
  ByteReplyServer server([](const ByteReplyServer::Request&, ByteReplyServer::Writer& writer) {
    (void)writer.write(ByteReplyServer::json_reply("not json"));
  });
  link_to(server);
  ASSERT_TRUE(eventually([&] { return status()["status"] != "syncing"; }));
  EXPECT_EQ(status()["status"], "error");
  EXPECT_EQ(status()["message"].get<std::string>().rfind("pull failed: unreadable reply: error decoding", 0), 0u);
}

TEST_F(ServerRepliesTest, APageLargerThanTheBoundIsAskedForAgainSmaller) {
  std::vector<std::string> limits;
  std::mutex mutex;
  ByteReplyServer server([&](const ByteReplyServer::Request& request, ByteReplyServer::Writer& writer) {
    const std::string limit = request.target.substr(request.target.find("limit=") + 6);
    {
      const std::lock_guard hold(mutex);
      limits.push_back(limit);
    }
    if (limit == "1000") {
      // Past the bound: a page of big events, as far as the client reads.
      if (writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}))) {
        write_endlessly(writer, ByteReplyServer::chunk(std::string(1 << 16, ' ')));
      }
      return;
    }
    (void)writer.write(ByteReplyServer::json_reply(page_of(3)));
  });
  ASSERT_TRUE(cycle(server));
  EXPECT_EQ(limits, (std::vector<std::string>{"1000", "100"}));
  EXPECT_EQ(stored_events(), 3u);
  EXPECT_EQ(load(project_, kRemoteTask).title, "2");
}

// The reply of the first pull never ends, or comes a few bytes at a time over ten
// seconds; the project is unlinked a second into it. The request ends within a second
// of the unlinking, and nothing of the page is stored, then or later.
TEST_F(ServerRepliesTest, UnlinkingEndsAPullUnderWayAndNothingItBroughtIsStored) {
  const std::string page = page_of(5);
  struct Case {
    const char* name;
    std::function<void(ByteReplyServer::Writer&)> reply;
  };
  const Case cases[] = {
      {"a chunked reply without end",
       [](auto& writer) {
         if (!writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}) +
                           ByteReplyServer::chunk(R"({"events":[)"))) {
           return;
         }
         while (writer.write(ByteReplyServer::chunk(" ")) && writer.pause(std::chrono::milliseconds(20))) {
         }
       }},
      {"a page dribbled over ten seconds",
       [&](auto& writer) {
         if (!writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(page.size()),
                                                                     "Content-Type: application/json"}))) {
           return;
         }
         const auto pause = std::chrono::milliseconds(10'000) / static_cast<int>(page.size());
         for (char byte : page) {
           if (!writer.write(std::string(1, byte)) || !writer.pause(pause)) return;
         }
       }},
  };
  for (const Case& c : cases) {
    ByteReplyServer server([&](const ByteReplyServer::Request& request, ByteReplyServer::Writer& writer) {
      if (request.target.find("/events/pull") != std::string::npos) return c.reply(writer);
      (void)writer.write(ByteReplyServer::json_reply("{}"));
    });
    link_to(server);
    const SyncEngineHandle engine = sync().engines->lock()->at(project_);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(driver_.ok("disable_cloud_sync", {{"projectId", project_}}).is_null());
    const auto unlinked = ByteReplyServer::Clock::now();
    ASSERT_TRUE(server.wait_for_exchanges(1, std::chrono::seconds(5))) << c.name << ": the request went on";
    const ByteReplyServer::Exchange exchange = server.exchanges()[0];
    ASSERT_TRUE(exchange.gone_at) << c.name;
    EXPECT_LT(*exchange.gone_at - unlinked, std::chrono::seconds(1)) << c.name;
    EXPECT_TRUE(engine.signals->wait_finished(std::chrono::seconds(5))) << c.name;
    EXPECT_EQ(stored_events(), 0u) << c.name;
  }
}

}  // namespace
}  // namespace corvanite
