// The browser host's pieces that need no server: command line, token, header
// checks and the event fan-out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/request_checks.h"
#include "platform/serve/event_broadcaster.h"
#include "platform/serve/serve_token.h"

namespace corvanite {
namespace {

TEST(CommandLine, ParsesModesAndPorts) {
  using Mode = CommandLine::Mode;
  struct Case {
    std::vector<std::string_view> args;
    // Rows without a mode must fail to parse, so their port is left at the default and not
    // compared.
    std::optional<Mode> mode;  // nothing: an error
    std::uint16_t port = kDefaultServePort;
  };
  // 65535 is the last port taken and 65536 the first refused, while 0 is accepted. "80x" must fail
  // as a whole instead of being read as 80, and --port without --serve is an error.
  const std::vector<Case> cases = {
      {{}, Mode::kWindow},
      {{"--serve"}, Mode::kServe},
      {{"--serve", "--port", "0"}, Mode::kServe, 0},
      {{"--port=8123", "--serve"}, Mode::kServe, 8123},
      {{"--serve", "--port", "65535"}, Mode::kServe, 65535},
      {{"--version"}, Mode::kVersion},
      {{"--serve", "--port", "65536"}, std::nullopt},
      {{"--serve", "--port", "-1"}, std::nullopt},
      {{"--serve", "--port", "80x"}, std::nullopt},
      {{"--serve", "--port"}, std::nullopt},
      {{"--port", "1"}, std::nullopt},
      {{"--serv"}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto line = parse_command_line(c.args);
    std::string shown;
    for (auto arg : c.args) shown += std::string(arg) + " ";
    ASSERT_EQ(line.has_value(), c.mode.has_value()) << shown;
    // The assertion above has matched both sides, so a line missing here was expected to fail and
    // has no mode or port to compare.
    if (!line) continue;
    EXPECT_EQ(line->mode, *c.mode) << shown;
    EXPECT_EQ(line->port, c.port) << shown;
  }
}

TEST(ServeToken, ComesFromTheEnvironmentOrIs256RandomBits) {
  setenv("CORVANITE_SERVE_TOKEN", "fixed/token", 1);
  EXPECT_EQ(make_serve_token().value(), "fixed/token");
  EXPECT_EQ(percent_encode("fixed/token"), "fixed%2Ftoken");
  // An empty token would accept "Bearer " alone: it counts as unset.
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    // setenv needs a real string, so the null row stands for an absent variable and goes through
    // unsetenv. It is the last row, which leaves the variable unset when the test ends.
    if (value) {
      setenv("CORVANITE_SERVE_TOKEN", value, 1);
    } else {
      unsetenv("CORVANITE_SERVE_TOKEN");
    }
    const auto first = make_serve_token().value();
    // 256 bits at 4 bits for each hexadecimal digit make 64 characters.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A second call gives another token, so a caller that needs the same one later has to keep the
    // first result.
    EXPECT_NE(first, make_serve_token().value());
  }
}

TEST(ServeToken, BearerMatchesOnlyTheWholeToken) {
  EXPECT_TRUE(bearer_matches("Bearer abc", "abc"));
  EXPECT_TRUE(bearer_matches("bearer abc", "abc"));
  // Neither a part of the token nor a longer text that begins with it is enough, and an extra
  // space before the token is not skipped.
  for (std::string_view header : {"", "Bearer", "Bearer ", "Bearer ab", "Bearer abcd", "Bearer  abc", "Basic abc", "abc"}) {
    EXPECT_FALSE(bearer_matches(header, "abc")) << header;
  }
  EXPECT_FALSE(bearer_matches("Bearer ", ""));
}

TEST(RequestChecks, HostMustNameLoopbackAndPortAndOriginMustBeThePagesOwn) {
  struct Case {
    std::optional<std::string_view> host, origin;
    bool allowed;
  };
  // std::nullopt is a header that was not sent: accepted for Origin, refused for Host. An Origin
  // that was sent but is empty is refused. Port 40000 begins with the digits 4000, so comparing
  // only the beginning would let it through.
  const std::vector<Case> cases = {
      {"127.0.0.1:4000", std::nullopt, true},
      {"localhost:4000", std::nullopt, true},
      {"LOCALHOST:4000", "http://localhost:4000", true},
      {"127.0.0.1:4000", "http://127.0.0.1:4000", true},
      {std::nullopt, std::nullopt, false},
      {"127.0.0.1", std::nullopt, false},
      {"127.0.0.1:40000", std::nullopt, false},
      {"[::1]:4000", std::nullopt, false},
      {"attacker.example:4000", std::nullopt, false},
      {"127.0.0.1:4000", "https://127.0.0.1:4000", false},
      {"127.0.0.1:4000", "http://localhost:4000", false},
      {"127.0.0.1:4000", "null", false},
      {"127.0.0.1:4000", "", false},
  };
  for (const auto& c : cases) {
    // The check returns a refusal or nothing, so an empty result means allowed.
    EXPECT_EQ(!refuse_host_or_origin(c.host, c.origin, 4000).has_value(), c.allowed)
        << c.host.value_or("(none)") << " " << c.origin.value_or("(none)");
  }
}

TEST(RequestChecks, TheMcpServerTakesAnyLoopbackOriginUnderTheSameHostRule) {
  struct Case {
    std::optional<std::string_view> host, origin;
    bool allowed;
  };
  // Here the origin's port may differ from the server's, as 6274 does from 4000, and https passes
  // too. The row 127.0.0.1.evil.example begins with a loopback address, so the host has to be
  // compared to its end; a path or an empty port after the host is refused.
  const std::vector<Case> cases = {
      {"127.0.0.1:4000", std::nullopt, true},
      {"localhost:4000", "http://localhost:6274", true},
      {"127.0.0.1:4000", "http://127.0.0.1:4000", true},
      {"127.0.0.1:4000", "HTTPS://127.0.0.1", true},
      {"127.0.0.1:4000", "http://[::1]:3000", true},
      {"evil.example", std::nullopt, false},
      {"evil.example:4000", "http://127.0.0.1:4000", false},
      {"127.0.0.1:4001", std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {"127.0.0.1:4000", "http://evil.example", false},
      {"127.0.0.1:4000", "null", false},
      {"127.0.0.1:4000", "", false},
      {"127.0.0.1:4000", "http://127.0.0.1.evil.example", false},
      {"127.0.0.1:4000", "http://localhost:80/path", false},
      {"127.0.0.1:4000", "http://localhost:", false},
      {"127.0.0.1:4000", "file://localhost", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!refuse_host_or_foreign_origin(c.host, c.origin, 4000).has_value(), c.allowed)
        << c.host.value_or("(none)") << " " << c.origin.value_or("(none)");
  }
}

TEST(EventBroadcaster, EveryStreamGetsEveryFrameInOrderAndASlowOneIsDropped) {
  EventBroadcaster events(/*max_queued_bytes=*/100);
  auto fast = events.open();
  auto slow = events.open();
  const std::string frame = sse_frame("task://updated", {{"taskId", "t"}});
  EXPECT_EQ(frame, "event: task://updated\ndata: {\"taskId\":\"t\"}\n\n");
  // Reading inside the loop leaves nothing queued for fast, while the same three frames stay
  // queued for slow.
  for (int i = 0; i < 3; ++i) {
    events.publish(sse_frame("n", i));
    EXPECT_EQ(fast->next(std::chrono::milliseconds(0)).frame, "event: n\ndata: " + std::to_string(i) + "\n\n");
  }
  // slow read nothing: 3 frames of 17 bytes fit, then the queue passes its bound.
  for (int i = 0; i < 5; ++i) events.publish(sse_frame("n", i));
  EXPECT_TRUE(slow->next(std::chrono::milliseconds(0)).closed);
  EXPECT_FALSE(fast->next(std::chrono::milliseconds(0)).closed);

  // quiet refers to the same stream as fast, so the loop takes the frames that fast still has
  // queued. The wait after it then runs out on an open, empty stream and returns no frame.
  const auto quiet = fast;
  while (quiet->next(std::chrono::milliseconds(0)).frame) {
  }
  EXPECT_FALSE(quiet->next(std::chrono::milliseconds(1)).frame.has_value());
  events.close();
  EXPECT_TRUE(fast->next(std::chrono::milliseconds(0)).closed);
  // A stream opened after the close reports closed at once, so a late reader does not wait for
  // frames that cannot come.
  EXPECT_TRUE(events.open()->next(std::chrono::milliseconds(0)).closed);
}

TEST(EventBroadcaster, BadUtf8InAPayloadIsReplacedNotThrown) {
  // The byte 0xFF cannot occur in UTF-8, and nlohmann's dump throws on it by default. The frame
  // carries U+FFFD in its place, the bytes EF BF BD.
  const std::string frame = sse_frame("session://output", {{"data", std::string("a\xff", 2)}});
  EXPECT_EQ(frame, "event: session://output\ndata: {\"data\":\"a\xEF\xBF\xBD\"}\n\n");
}

}  // namespace
}  // namespace corvanite
