// The connection slots of the loopback server both local servers are built on, with
// two slots and raw connections: a connection without a request under way yields
// its slot to a new one, the one that has waited longest first; a connection whose
// request has been read keeps its slot, and with every slot held so a newcomer is
// closed unanswered.
#include "platform/loopback_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/eventually.h"
#include "support/raw_connection.h"

namespace corvanite {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

constexpr std::string_view kGet = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr std::string_view kHold = "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n";

bool answered(RawConnection& connection, std::string_view request, std::string_view body) {
  return connection.send(request) && connection.read_until(body, 10s).find(body) != std::string::npos;
}

TEST(LoopbackServerSlots, TheLongestWaitingConnectionYieldsItsSlotAndARequestUnderWayNever) {
  LoopbackServer server({.max_connections = 2});
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int> holding = 0;
  server.Get("/", [](const httplib::Request&, httplib::Response& response) { response.set_content("hello", "text/plain"); });
  server.Get("/hold", [&](const httplib::Request&, httplib::Response& response) {
    ++holding;
    released.wait();
    response.set_content("held", "text/plain");
  });
  const std::uint16_t port = server.bind_loopback(0);
  ASSERT_NE(port, 0);
  std::thread serving([&] { server.serve(); });

  RawConnection idle(port);
  RawConnection trickling(port);
  ASSERT_TRUE(trickling.send("GET / HTTP/1.1\r\nHo"));
  RawConnection kept_alive(port);
  EXPECT_TRUE(answered(kept_alive, kGet, "hello"));
  EXPECT_TRUE(idle.closed_within(10s));
  EXPECT_FALSE(trickling.closed_within(200ms));

  // The trickling one has waited since it came, the kept-alive one only since its reply.
  RawConnection first_holder(port);
  ASSERT_TRUE(first_holder.send(kHold));
  EXPECT_TRUE(trickling.closed_within(10s));
  EXPECT_FALSE(kept_alive.closed_within(200ms));
  RawConnection second_holder(port);
  ASSERT_TRUE(second_holder.send(kHold));
  EXPECT_TRUE(kept_alive.closed_within(10s));
  ASSERT_TRUE(testing::eventually([&] { return holding == 2; }, 10s));

  RawConnection refused(port);
  refused.send(kGet);
  EXPECT_TRUE(refused.closed_within(10s));
  EXPECT_EQ(refused.read_until("hello", 0ms).find("hello"), std::string::npos);

  release.set_value();
  EXPECT_NE(first_holder.read_until("held", 10s).find("held"), std::string::npos);
  EXPECT_NE(second_holder.read_until("held", 10s).find("held"), std::string::npos);
  server.stop_serving();
  serving.join();
}

}  // namespace
}  // namespace corvanite
