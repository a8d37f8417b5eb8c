// The browser host over real HTTP on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/embedded_assets.h"
#include "platform/serve/serve_host.h"
#include "serve/fake_app.h"
#include "support/connection_flood.h"
#include "support/eventually.h"
#include "support/raw_connection.h"

namespace corvanite {
namespace {

using testing::FakeApp;
constexpr const char* kToken = "test-token-0123";

// Runs a real host on a thread of its own while the test's thread acts as the browser. The
// members' order matters: app_ is declared before host_, so the host, which was given the app, is
// destroyed first.
class ServeHostTest : public ::testing::Test {
 protected:
  // listen() runs before the thread starts, so the port is bound and port() can be read as soon as
  // SetUp returns. Port 0 lets the system pick a free one. The 64 KiB body bound is what a 70 KiB
  // body later exceeds, and the 50 ms keep-alive lets a StreamReader stop soon.
  void SetUp() override {
    host_ = std::make_unique<ServeHost>(
        app_, ServeOptions{.port = 0, .token = kToken, .limits = {.max_body_bytes = 64 * 1024},
                           .keep_alive_interval = std::chrono::milliseconds(50)});
    ASSERT_TRUE(host_->listen().has_value());
    main_thread_ = std::thread([this] { host_->run(); });
  }

  // run() returns only once an exit is asked for, so the request must come before the join. The
  // count is read after the join, when on_exit can no longer be running.
  void TearDown() override {
    host_->request_exit();
    main_thread_.join();
    EXPECT_EQ(app_.exits, 1);
  }

  // A new client for every call means a new connection, so calls made from several threads share
  // no client. The read timeout turns a missing answer into a failed result after 10 s instead of
  // a hang.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", host_->port());
    c.set_read_timeout(10, 0);
    return c;
  }

  httplib::Headers auth(std::string token = kToken) const {
    return {{"Authorization", "Bearer " + token}};
  }

  httplib::Result post(const std::string& body, httplib::Headers headers) const {
    return client().Post("/api/invoke", headers, body, "application/json");
  }

  // The default is an empty object because the host refuses arguments of another kind, such as an
  // array or a string, with 400.
  httplib::Result invoke(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) const {
    return post(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump(), auth());
  }

  // Reads the event stream on a thread of its own until stop is set; what arrived is in text().
  class StreamReader {
   public:
    // The thread starts in the constructor's body, not in an initializer: thread_ is declared
    // before mutex_, text_ and stop_, and the thread uses all three at once.
    StreamReader(const ServeHostTest& test) {
      thread_ = std::thread([this, &test] {
        auto c = test.client();
        // Get blocks for as long as the stream is open and hands over pieces as they arrive. An
        // event may be split between pieces, so they are joined in text_ and searched there.
        // Returning false makes the client give up the stream.
        c.Get("/api/events", test.auth(), [&](const char* data, size_t length) {
          std::lock_guard lock(mutex_);
          text_.append(data, length);
          return !stop_;
        });
        // Reached however the request ends: by stop_, by the host closing the stream, or by a
        // failed connection.
        ended_ = true;
      });
    }
    // stop_ is looked at only when a piece arrives, so the join relies on the host's next
    // keep-alive or on the stream having ended. The lock is released before the join, since the
    // reader needs it to see stop_.
    ~StreamReader() {
      {
        std::lock_guard lock(mutex_);
        stop_ = true;
      }
      thread_.join();
    }
    std::string text() {
      std::lock_guard lock(mutex_);
      return text_;
    }
    // Polls for about 5 s (500 rounds of 10 ms). The text is never cleared, so a part that came
    // earlier counts too: waiting twice for the same event succeeds at once the second time.
    bool wait_for(const std::string& part) {
      for (int i = 0; i < 500; ++i) {
        if (text().find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    }
    // Atomic because tests poll it from their own thread without taking mutex_.
    std::atomic<bool> ended_{false};

   private:
    std::thread thread_;
    std::mutex mutex_;
    std::string text_;   // guarded by mutex_
    bool stop_ = false;  // guarded by mutex_
  };

  FakeApp app_;
  std::unique_ptr<ServeHost> host_;
  std::thread main_thread_;
};

TEST_F(ServeHostTest, ServesThePageAndItsAssetsWithoutTokenAndWithThePolicy) {
  for (const auto& [path, type] : std::vector<std::pair<std::string, std::string>>{
           {"/", "text/html; charset=utf-8"},
           {"/index.js", "text/javascript; charset=utf-8"},
           {"/index.css", "text/css; charset=utf-8"}}) {
    auto response = client().Get(path.c_str());
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_EQ(response->get_header_value("Content-Type"), type) << path;
    EXPECT_EQ(response->get_header_value("Content-Security-Policy"), kContentSecurityPolicy) << path;
    // The reply is compared by size with the asset built into the program, so a truncated page
    // would show here.
    EXPECT_EQ(response->body.size(), find_embedded_asset(path)->bytes.size());
  }
  EXPECT_EQ(client().Get("/missing.js")->status, 404);
  // A missing header reads as an empty string, so this holds that the page gives no other origin
  // leave to read it.
  EXPECT_EQ(client().Get("/index.html")->get_header_value("Access-Control-Allow-Origin"), "");
}

// A browser accepts compressed replies; on loopback they are sent as they are.
TEST_F(ServeHostTest, RepliesAreNeverCompressed) {
  const httplib::Headers accepts = {{"Accept-Encoding", "gzip, deflate, br, zstd"}};
  httplib::Headers with_auth = auth();
  with_auth.insert(accepts.begin(), accepts.end());
  // FakeApp does not know list_projects, yet the reply is expected with status 200: a command's
  // failure travels in the body as "ok": false, and other statuses are for requests the host
  // itself refuses.
  httplib::Result replies[] = {client().Get("/index.js", accepts), client().Get("/", accepts),
                               post(R"({"cmd":"list_projects","args":{}})", with_auth)};
  for (const httplib::Result& response : replies) {
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_FALSE(response->has_header("Content-Encoding")) << response->get_header_value("Content-Encoding");
  }
}

TEST_F(ServeHostTest, InvokeNeedsTheBearerToken) {
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  // The wrong token has the right length and differs in its last character only, and the prefix is
  // right as far as it goes, so a comparison that stopped early would let one of them in. The
  // scheme's name is matched without regard to case, the token exactly.
  const std::vector<Case> cases = {
      {"no token", {}, 401},
      {"wrong token", auth("test-token-0124"), 401},
      {"token prefix", auth("test-token"), 401},
      {"other scheme", {{"Authorization", std::string("Basic ") + kToken}}, 401},
      {"right token", auth(), 200},
      {"scheme in capitals", {{"Authorization", std::string("BEARER ") + kToken}}, 200},
  };
  for (const auto& c : cases) {
    auto response = post(R"({"cmd":"echo","args":{"a":1}})", c.headers);
    ASSERT_TRUE(response) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
    auto body = nlohmann::json::parse(response->body);
    if (c.status == 200) {
      EXPECT_EQ(body, (nlohmann::json{{"ok", true}, {"value", {{"a", 1}}}})) << c.name;
    } else {
      EXPECT_EQ(body["ok"], false) << c.name;
      EXPECT_TRUE(body["error"].is_string()) << c.name;
    }
  }
  // Only the two cases that expect 200 got as far as the app; the four refused ones were stopped
  // before dispatch.
  EXPECT_EQ(app_.dispatched, 2);
  EXPECT_EQ(client().Get("/api/events")->status, 401);
}

TEST_F(ServeHostTest, CommandErrorsAreAnsweredAsTheirText) {
  // The name reaches the app with its capital letter kept. FakeApp replies with the JSON string
  // "Command get_Task not found", and the host places that value under "error" without quoting it
  // a second time.
  auto body = nlohmann::json::parse(invoke("get_Task")->body);
  EXPECT_EQ(body, (nlohmann::json{{"ok", false}, {"error", "Command get_Task not found"}}));
}

TEST_F(ServeHostTest, ForeignHostOrOriginIsRefusedBeforeAnythingIsTouched) {
  const std::string port = std::to_string(host_->port());
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"rebound name", {{"Host", "evil.example:" + port}}, 403},
      {"other port", {{"Host", "127.0.0.1:1"}}, 403},
      {"no port", {{"Host", "localhost"}}, 403},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
      {"opaque origin", {{"Origin", "null"}}, 403},
      {"origin of the other name", {{"Host", "localhost:" + port}, {"Origin", "http://127.0.0.1:" + port}}, 403},
      {"localhost with its origin", {{"Host", "LocalHost:" + port}, {"Origin", "http://localhost:" + port}}, 200},
      {"own origin", {{"Origin", "http://127.0.0.1:" + port}}, 200},
  };
  // Each case is tried on the API with a valid token and on the page without one, so a 403 comes
  // from the headers under test and not from a missing token. The page is served without a
  // dispatch, so it adds nothing to the count below.
  for (const auto& c : cases) {
    auto headers = c.headers;
    headers.emplace("Authorization", std::string("Bearer ") + kToken);
    EXPECT_EQ(post(R"({"cmd":"echo","args":{}})", headers)->status, c.status) << c.name;
    EXPECT_EQ(client().Get("/", c.headers)->status, c.status) << c.name;
  }
  EXPECT_EQ(app_.dispatched, 2);  // only the two accepted calls
}

TEST_F(ServeHostTest, MalformedBodiesAreRefusedWith400) {
  // In order: not JSON, JSON but no object, no command, a command that is no string, and arguments
  // that are an array or a string. The token is right each time, so it is the body that is
  // refused.
  for (const std::string body : {"not json", "[1]", R"({"args":{}})", R"({"cmd":7,"args":{}})",
                                 R"({"cmd":"echo","args":[1]})", R"({"cmd":"echo","args":"x"})"}) {
    auto response = post(body, auth());
    ASSERT_TRUE(response) << body;
    EXPECT_EQ(response->status, 400) << body;
    auto answer = nlohmann::json::parse(response->body);
    EXPECT_EQ(answer["ok"], false) << body;
    EXPECT_TRUE(answer["error"].is_string()) << body;
  }
  EXPECT_EQ(app_.dispatched, 0);
  // Bodies are bounded.
  EXPECT_EQ(post(std::string(70 * 1024, ' '), auth())->status, 413);
}

TEST_F(ServeHostTest, EventFromABackgroundThreadArrivesOnTheStream) {
  StreamReader stream(*this);
  // The stream must be open before the event is sent, or the event could go out with nobody
  // listening.
  ASSERT_TRUE(stream.wait_for(": connected\n\n"));
  auto reply = nlohmann::json::parse(invoke("emit", {{"taskId", "t-1"}, {"data", "line\nbreak"}})->body);
  EXPECT_EQ(reply["value"], "sent");
  // The keys come out sorted, so data precedes taskId although it was given second. The line break
  // stays escaped as \n inside the JSON: a raw one would end the data field of the event in the
  // middle of its value.
  EXPECT_TRUE(stream.wait_for("event: test://ping\ndata: {\"data\":\"line\\nbreak\",\"taskId\":\"t-1\"}\n\n"))
      << stream.text();
  EXPECT_TRUE(stream.wait_for(": keep-alive\n\n"));
}

TEST_F(ServeHostTest, SynchronousCallsRunOneAfterTheOtherOnTheMainThread) {
  // Both calls are under way at once, so it is the host that has to put them in a row; calling one
  // after the other here would prove nothing.
  auto first = std::async(std::launch::async, [&] { return invoke("slow")->status; });
  auto second = std::async(std::launch::async, [&] { return invoke("slow")->status; });
  EXPECT_EQ(first.get(), 200);
  EXPECT_EQ(second.get(), 200);
  const auto spans = app_.spans();
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].thread, main_thread_.get_id());
  EXPECT_EQ(spans[1].thread, main_thread_.get_id());
  // Spans are recorded as each call finishes. Had the two 150 ms sleeps overlapped, the first
  // one's end would lie after the second one's start.
  EXPECT_LE(spans[0].end, spans[1].start);
}

TEST_F(ServeHostTest, OpenEventStreamsDoNotBlockInvokes) {
  // More open streams than a small pool of connection threads would have.
  std::vector<std::unique_ptr<StreamReader>> streams;
  for (int i = 0; i < 10; ++i) streams.push_back(std::make_unique<StreamReader>(*this));
  for (auto& stream : streams) ASSERT_TRUE(stream->wait_for(": connected"));
  // The streams are still open while these ten calls run, so the host serves twenty requests side
  // by side.
  std::vector<std::future<int>> calls;
  for (int i = 0; i < 10; ++i) {
    calls.push_back(std::async(std::launch::async, [&, i] { return invoke("echo", {{"i", i}})->status; }));
  }
  for (auto& call : calls) EXPECT_EQ(call.get(), 200);
}

TEST_F(ServeHostTest, ExitAnswersWaitingCallsAndEndsStreams) {
  StreamReader stream(*this);
  ASSERT_TRUE(stream.wait_for(": connected"));
  // The app keeps this reply and never uses it, so the answer can only come from the host's own
  // exit handling. The loop after it waits until the call has reached the app; an earlier exit
  // would test a call that was never waiting.
  auto waiting = std::async(std::launch::async, [&] { return invoke("never"); });
  while (app_.dispatched == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  host_->request_exit();
  auto reply = waiting.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(nlohmann::json::parse(reply->body), (nlohmann::json{{"ok", false}, {"error", "Corvanite is shutting down"}}));
  main_thread_.join();
  EXPECT_EQ(app_.exits, 1);
  EXPECT_TRUE(testing::eventually([&] { return stream.ended_.load(); }, std::chrono::seconds(5)));
  // The real thread is already joined, and joining it again would throw, so TearDown gets an empty
  // thread to join.
  main_thread_ = std::thread([] {});  // TearDown asks again: exit handling runs once
}

// Bodies of every framing are bounded and not read without the token (nor anywhere
// but the API), each request
// must arrive within its deadline, and connections beyond the cap are refused while
// those being served (open event streams) go on.
TEST(ServeHostLimits, TheHostCannotBeExhausted) {
  using namespace std::chrono_literals;
  using testing::RawConnection;
  FakeApp app;
  ServeHost host(app, ServeOptions{.port = 0,
                                   .token = kToken,
                                   .limits = {.max_body_bytes = 1024, .max_connections = 4, .request_deadline = 1s},
                                   .keep_alive_interval = 50ms});
  ASSERT_TRUE(host.listen().has_value());
  std::thread main_thread([&] { host.run(); });
  const std::uint16_t port = host.port();
  const std::string head = "POST /api/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string token = std::string("Authorization: Bearer ") + kToken + "\r\n";
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  // A chunk's length is written in hexadecimal: 200 is 512 bytes. One chunk stays under the
  // 1,024-byte bound, while three make 1,536 and exceed it.
  const std::string chunk = "200\r\n" + std::string(512, ' ') + "\r\n";
  const std::string call = R"({"cmd":"echo","args":{}})";
  const std::string invoke = head + token + "Content-Length: " + std::to_string(call.size()) + "\r\n\r\n" + call;

  // Four open event streams hold every connection.
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 4; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(streams.back()->send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                     "\r\n" + token + "\r\n"));
    ASSERT_NE(streams.back()->read_until(": connected", 10s).find(": connected"), std::string::npos);
  }
  // The cap is four, so this connection is closed without any HTTP answer, even though its request
  // carries the right token. The result of send is not checked, because the host may have closed
  // the connection already.
  RawConnection fifth(port);
  fifth.send(invoke);
  EXPECT_TRUE(fifth.closed_within(10s));
  EXPECT_EQ(fifth.read_until("HTTP/1.1", 0ms).find("HTTP/1.1"), std::string::npos);
  host.emit("test://ping", {{"n", 1}});
  for (auto& stream : streams) {
    EXPECT_NE(stream->read_until("event: test://ping", 10s).find("event: test://ping"), std::string::npos);
  }
  streams.clear();  // a stream's slot comes free when its next keep-alive finds it closed
  // Slots come free some time after the clients have gone, so each attempt opens a new connection:
  // one refused at the cap is closed and cannot be used again.
  EXPECT_TRUE(testing::eventually(
      [&] {
        RawConnection again(port);
        again.send(invoke);
        return again.read_until("\"ok\":true", 2s).find("\"ok\":true") != std::string::npos;
      },
      20s));
  // Taken as a baseline after the accepted call, so that the comparison at the end counts only
  // what the refused requests below might add.
  const int dispatched = app.dispatched;

  // No closing chunk is ever sent, so a host that read the body before checking the token would
  // have nothing to answer yet. The 401 has to come from the headers alone.
  RawConnection no_token(port);  // a chunked body that never ends, and no token
  ASSERT_TRUE(no_token.send(head + chunked + chunk));
  EXPECT_TRUE(no_token.read_until("\r\n", 10s).starts_with("HTTP/1.1 401"));
  EXPECT_TRUE(no_token.closed_within(10s));

  RawConnection page_post(port);  // the same body sent to the page, which takes none
  ASSERT_TRUE(page_post.send("POST / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + chunked + chunk));
  EXPECT_TRUE(page_post.read_until("\r\n", 10s).starts_with("HTTP/1.1 404"));
  EXPECT_TRUE(page_post.closed_within(10s));

  RawConnection too_large(port);  // a chunked body above the bound, with the token
  ASSERT_TRUE(too_large.send(head + token + chunked + chunk + chunk + chunk));
  EXPECT_TRUE(too_large.read_until("\r\n", 10s).starts_with("HTTP/1.1 413"));
  EXPECT_TRUE(too_large.closed_within(10s));

  // The padding alone would take 200 steps of 200 ms, about 40 s, against a deadline of 1 s. A
  // time limit that started again with every byte would never cut this off; the deadline covers
  // the whole request.
  RawConnection trickle(port);  // a header sent one byte at a time, each in time for the last
  EXPECT_TRUE(trickle.cut_off_while_trickling(head + token + "X-Padding: " + std::string(200, 'x'), 200ms));
  EXPECT_EQ(app.dispatched, dispatched);  // none of them reached the app

  host.request_exit();
  main_thread.join();
}

// Slots go to requests, not to whoever connects first: while another user holds
// 1,100 connections idle or trickling a header, the page's calls are answered, and
// the event stream it opened before (its request read) keeps its slot.
TEST(ServeHostLimits, IdleAndTricklingConnectionsYieldTheirSlots) {
  using namespace std::chrono_literals;
  using testing::RawConnection;
  constexpr std::size_t kFlood = 1100;
  // Host and clients share this process, so every connection costs two descriptors, one for each
  // end: 2,200 for the flood alone.
  ASSERT_TRUE(testing::raise_descriptor_limit(4 * kFlood)) << "too few descriptors for the flood";
  FakeApp app;
  ServeHost host(app, ServeOptions{.port = 0, .token = kToken, .keep_alive_interval = 50ms});
  ASSERT_TRUE(host.listen().has_value());
  std::thread main_thread([&] { host.run(); });
  const std::uint16_t port = host.port();
  const std::string host_line = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // Opened and answered before the flood starts, so its request is complete and it is not among
  // the connections that must yield.
  RawConnection stream(port);
  ASSERT_TRUE(stream.send("GET /api/events HTTP/1.1\r\n" + host_line + "Authorization: Bearer " + kToken + "\r\n\r\n"));
  ASSERT_NE(stream.read_until(": connected", 10s).find(": connected"), std::string::npos);
  {
    testing::ConnectionFlood flood(port, kFlood, "POST /api/invoke HTTP/1.1\r\n" + host_line + "X-Padding: ", 300ms);
    EXPECT_EQ(flood.opened(), kFlood);
    // Each round uses a new client and so has to win a slot of its own while the flood is still
    // held.
    for (int call = 0; call < 3; ++call) {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(10, 0);
      const auto reply = client.Post("/api/invoke", {{"Authorization", std::string("Bearer ") + kToken}},
                                     R"({"cmd":"echo","args":{"n":1}})", "application/json");
      EXPECT_TRUE(reply) << "call " << call << ": " << httplib::to_string(reply.error());
      if (reply) {
        EXPECT_EQ(nlohmann::json::parse(reply->body), (nlohmann::json{{"ok", true}, {"value", {{"n", 1}}}}));
      }
    }
    host.emit("test://ping", {{"n", 2}});
    EXPECT_NE(stream.read_until("event: test://ping", 10s).find("event: test://ping"), std::string::npos);
  }
  host.request_exit();
  main_thread.join();
}

TEST(ServeHostSetup, SetupRunsOnceBeforeTheFirstCommand) {
  FakeApp app;
  ServeHost host(app, ServeOptions{.port = 0, .token = kToken});
  ASSERT_TRUE(host.listen().has_value());
  // A call queued before the main thread starts still waits for setup.
  host.post_to_main([&] { app.dispatch("echo", {}, [](bool, std::string) {}); });
  host.request_exit();
  host.run();
  EXPECT_EQ(app.setups, 1);
  EXPECT_FALSE(app.dispatched_before_setup);
  EXPECT_EQ(app.exits, 1);
}

TEST(ServeHostSetup, APortInUseIsAClearError) {
  FakeApp app;
  ServeHost first(app, ServeOptions{.port = 0, .token = kToken});
  ASSERT_TRUE(first.listen().has_value());
  // The first host is still listening on the port the system gave it, so the second asks for one
  // that is certainly taken. Neither needs run(): the conflict shows in listen(), which returns
  // the error as text.
  ServeHost second(app, ServeOptions{.port = first.port(), .token = kToken});
  auto refused = second.listen();
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("already in use"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace corvanite
