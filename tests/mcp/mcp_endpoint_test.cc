// The MCP endpoint: token checks, routing, the JSON-RPC envelopes and methods, and
// the real HTTP server on loopback.
#include <httplib.h>

#include "mcp/mcp_endpoint.h"
#include "mcp/mcp_http_server.h"
#include "mcp/tool_approval.h"
#include "mcp_fixture.h"
#include "support/connection_flood.h"
#include "support/eventually.h"
#include "support/raw_connection.h"

namespace corvanite::testing {
namespace {

// SetUp registers this token for a Coding session on the fixture's task, so a request bearing it
// acts on task_ with a Coding session's tools. The tool refusals and the tool count below depend
// on that kind.
const std::string kToken = "0f1e2d3c-aaaa-4bbb-8ccc-123456789abc";
// Replies are compared as whole strings, so key order matters: nlohmann::json writes object keys
// sorted, which puts "error" before "id" before "jsonrpc". The id is null whatever the request
// carried; kPing has id 1 and is still refused with null.
const std::string kInvalidToken = R"({"error":{"code":-32001,"message":"invalid or missing task token"},"id":null,"jsonrpc":"2.0"})";
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";

class McpEndpointTest : public McpTest {
 protected:
  // The base SetUp has to run first: it makes state_, which takes the token, and the project and
  // task that session() puts into the registered session.
  void SetUp() override {
    McpTest::SetUp();
    register_session_token(*state_, kToken, session(SessionKind::Coding));
  }

  // Calls the request handler directly, with no socket, and keeps the body of the reply only. An
  // authorization of std::nullopt stands for a request without the header, which is a different
  // input from an empty header.
  std::string rpc(const std::string& body, std::optional<std::string> authorization = "Bearer " + kToken,
                  std::string_view target = "/mcp") {
    return handle_mcp_request(*state_, target, authorization, body).body;
  }
};

// The prefix "Bearer " may stand once, twice or not at all, but its case and single space count,
// and what follows must equal the token exactly. "Bearer  " with two spaces therefore fails: one
// space belongs to the prefix and the other stays in front of the token.
TEST_F(McpEndpointTest, AuthorizationHeaderForms) {
  struct Case {
    std::optional<std::string> header;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"Bearer " + kToken, true},           {"Bearer Bearer " + kToken, true}, {kToken, true},
      {"bearer " + kToken, false},          {"Bearer  " + kToken, false},      {"Bearer " + kToken + " ", false},
      {"Bearer " + kToken.substr(1), false}, {std::nullopt, false},            {"", false},
  };
  for (const Case& c : cases) {
    // "(none)" in the failure text tells the absent header from the empty one, which would
    // otherwise print alike.
    EXPECT_EQ(rpc(kPing, c.header), c.accepted ? kPong : kInvalidToken) << c.header.value_or("(none)");
  }
}

// An id of any JSON shape comes back as sent, a missing one as null, and notifications are
// answered like other requests. The "jsonrpc" member may be absent. A client asking for protocol
// 2099-01-01 is still told 2024-11-05. A batch array is not unpacked: it has no method of its own,
// so it gets "method not found" with a null id.
TEST_F(McpEndpointTest, EnvelopesAndMethods) {
  struct Case {
    std::string body;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":{"a":[1]},"method":"notifications/cancelled"})", R"({"id":{"a":[1]},"jsonrpc":"2.0","result":{}})"},
      {R"({"id":"x","method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       R"({"id":"x","jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"protocolVersion":"2024-11-05","serverInfo":{"name":"corvanite","version":"0.14.0"}}})"},
      {R"({"id":2,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"method not found"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":7})", R"({"error":{"code":-32601,"message":"method not found"},"id":3,"jsonrpc":"2.0"})"},
      {R"([{"id":1,"method":"ping"}])",
       R"({"error":{"code":-32601,"message":"method not found"},"id":null,"jsonrpc":"2.0"})"},
      {"", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {"{\"id\":1,", R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/call","params":{"name":"set_title","arguments":{"title":"x"}}})",
       R"({"error":{"code":-32000,"message":"tool 'set_title' is not available to a Coding session"},"id":4,"jsonrpc":"2.0"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(rpc(c.body), c.reply) << c.body;
  // With a valid token the same empty body gives -32700 in the cases above, so -32001 here shows
  // which check comes first.
  EXPECT_EQ(rpc("", std::nullopt), kInvalidToken);  // the token is checked before the body
}

// What a request names is held to its bounds before anything runs: its id, which
// every answer repeats, its method, and the tool it calls.
TEST_F(McpEndpointTest, ARequestPastItsBoundsIsRefusedNamingTheFieldAndRunsNothing) {
  // Taken before the refused calls; the last of them is an add_comment, which would add an event
  // if it ran.
  const std::size_t events_before = events_of(task_).size();
  // An id of 200 bytes is past the bound of 128, so the refusal carries a null id instead of
  // repeating it.
  const nlohmann::json long_id = {{"id", std::string(200, 'i')}, {"method", "ping"}};
  EXPECT_EQ(rpc(long_id.dump()),
            R"({"error":{"code":-32600,"message":"id is longer than 128 bytes"},"id":null,"jsonrpc":"2.0"})");
  // The id here is a valid 1, yet the reply's id is null: a -32600 refusal concerns the envelope
  // and does not echo the id.
  const nlohmann::json long_method = {{"id", 1}, {"method", std::string(300, 'm')}};
  EXPECT_EQ(rpc(long_method.dump()),
            R"({"error":{"code":-32600,"message":"method is longer than 255 characters"},"id":null,"jsonrpc":"2.0"})");
  // The tool's name is checked inside tools/call, after the envelope has passed. The code is
  // therefore -32000, as for other tool failures, and id 2 is repeated.
  const nlohmann::json long_tool = {
      {"id", 2}, {"method", "tools/call"}, {"params", {{"name", std::string(300, 't')}, {"arguments", nlohmann::json::object()}}}};
  EXPECT_EQ(rpc(long_tool.dump()),
            R"({"error":{"code":-32000,"message":"name is longer than 255 characters"},"id":2,"jsonrpc":"2.0"})");
  // One character past the comment bound of 100000, to pin the edge and not just some large size.
  const nlohmann::json long_body = {
      {"id", 3}, {"method", "tools/call"}, {"params", {{"name", "add_comment"}, {"arguments", {{"body", std::string(100'001, 'b')}, {"kind", "answer"}}}}}};
  EXPECT_EQ(rpc(long_body.dump()),
            R"({"error":{"code":-32000,"message":"body is longer than 100000 characters"},"id":3,"jsonrpc":"2.0"})");
  EXPECT_EQ(events_of(task_).size(), events_before);
}

// Only the exact path /hook, with or without a query, reaches the hook handler. Another case or a
// trailing slash makes it a JSON-RPC path like any other, so the ping is answered there.
TEST_F(McpEndpointTest, RoutingByPath) {
  EXPECT_EQ(rpc(kPing, "Bearer " + kToken, "/mcp?session=1"), kPong);
  EXPECT_EQ(rpc(kPing, "Bearer " + kToken, "/anything"), kPong);
  EXPECT_EQ(rpc(kPing, "Bearer " + kToken, "/HOOK"), kPong);
  EXPECT_EQ(rpc(kPing, "Bearer " + kToken, "/hook/"), kPong);
  // A hook post is answered "ok" even without a token and with a body that is no hook event, so
  // this reply alone does not show that anything was accepted.
  EXPECT_EQ(handle_mcp_request(*state_, "/hook?x=1", std::nullopt, kPing).body, "ok");
  EXPECT_EQ(handle_mcp_request(*state_, "/hook", "Bearer " + kToken, "{}").content_type, "text/plain; charset=UTF-8");
}

TEST_F(McpEndpointTest, ToolsListAndCall) {
  const auto listed = nlohmann::json::parse(rpc(R"({"id":1,"method":"tools/list"})"));
  // The number of tools offered to a Coding session; giving that kind another tool changes it.
  EXPECT_EQ(listed["result"]["tools"].size(), 7u);
  const auto called = nlohmann::json::parse(
      rpc(R"({"id":2,"method":"tools/call","params":{"name":"add_comment","arguments":{"body":"hello"}}})"));
  // Both sides are parsed, so this comparison does not depend on key order, unlike the string
  // comparisons above.
  EXPECT_EQ(called["result"], nlohmann::json::parse(R"({"content":[{"text":"Comment added.","type":"text"}]})"));
  EXPECT_EQ(std::get<CommentAdded>(events_of(task_).back().payload).body, "hello");
}

// Runs the handler behind the real server. JSON-RPC failures travel in the body with HTTP status
// 200, so a client has to read the envelope to see a refusal.
TEST_F(McpEndpointTest, ServesOverLoopbackWhateverTheMethod) {
  McpHttpServer server(state_);
  auto port = server.start();
  ASSERT_TRUE(port) << port.error().message();
  httplib::Client client("127.0.0.1", *port);
  // The name is in lower case on purpose of coverage: HTTP header names are case-insensitive, and
  // the later tests send "Authorization".
  const httplib::Headers auth = {{"authorization", "Bearer " + kToken}};

  auto posted = client.Post("/mcp", auth, kPing, "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(posted->body, kPong);
  EXPECT_EQ(posted->get_header_value("Content-Type"), "application/json");

  // A GET is routed like a POST. It carries no body, and the empty text fails to parse, hence
  // -32700 and not a 404 or 405.
  auto fetched = client.Get("/mcp", auth);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})");

  auto refused = client.Post("/mcp", kPing, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 200);
  EXPECT_EQ(refused->body, kInvalidToken);

  // The notification hook sets the waiting flag of the token's task. That visible effect is what
  // the next test uses to tell whether a hook ran.
  auto hooked = client.Post("/hook", auth, R"({"hook_event_name":"Notification"})", "application/json");
  ASSERT_TRUE(hooked);
  EXPECT_EQ(hooked->body, "ok");
  EXPECT_TRUE(is_waiting_for_permission(*state_, task_));
}

// Each request here carries the valid token, so a 403 can come only from the Origin or Host check.
// The waiting flag staying false shows that the hook did not run before the refusal.
TEST_F(McpEndpointTest, ForeignOriginsAndHostsAreRefusedBeforeAnythingRuns) {
  McpHttpServer server(state_);
  auto port = server.start();
  ASSERT_TRUE(port) << port.error().message();
  const std::string own_host = "127.0.0.1:" + std::to_string(*port);
  const std::string notification = R"({"hook_event_name":"Notification"})";
  struct Case {
    std::string origin, host;
  };
  for (const Case& c : std::vector<Case>{{"http://evil.example", own_host},
                                         {"null", own_host},
                                         {"", "evil.example"},
                                         {"", "127.0.0.1:" + std::to_string(*port + 1)}}) {
    httplib::Client client("127.0.0.1", *port);
    httplib::Headers headers = {{"Authorization", "Bearer " + kToken}, {"Host", c.host}};
    // An empty origin in the table means that the header is left out, not sent empty.
    if (!c.origin.empty()) headers.emplace("Origin", c.origin);
    auto refused = client.Post("/hook", headers, notification, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << c.origin << " " << c.host;
    EXPECT_FALSE(is_waiting_for_permission(*state_, task_)) << c.origin << " " << c.host;
  }
  // A page on localhost is let in though its port differs from the server's, so the port is
  // compared for Host but not for Origin. The flag was false until now, which ties its change to
  // this post.
  httplib::Client client("127.0.0.1", *port);
  auto local_page = client.Post("/hook", {{"Authorization", "Bearer " + kToken}, {"Origin", "http://localhost:6274"}},
                                notification, "application/json");
  ASSERT_TRUE(local_page);
  EXPECT_EQ(local_page->status, 200);
  EXPECT_TRUE(is_waiting_for_permission(*state_, task_));
}

TEST_F(McpEndpointTest, RepliesAreNeverCompressed) {
  McpHttpServer server(state_);
  auto port = server.start();
  ASSERT_TRUE(port) << port.error().message();
  httplib::Client client("127.0.0.1", *port);
  // Offers both encodings, so a server that compresses by Accept-Encoding would do it for this
  // reply.
  auto answered = client.Post("/mcp", {{"Authorization", "Bearer " + kToken}, {"Accept-Encoding", "gzip, br"}},
                              kPing, "application/json");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  EXPECT_FALSE(answered->has_header("Content-Encoding")) << answered->get_header_value("Content-Encoding");
}

TEST_F(McpEndpointTest, OneConnectionServesManyRequests) {
  McpHttpServer server(state_);
  auto port = server.start();
  ASSERT_TRUE(port) << port.error().message();
  httplib::Client client("127.0.0.1", *port);
  // Without keep-alive the client closes the connection after each post, and the loop would test
  // twenty connections instead of one.
  client.set_keep_alive(true);
  for (int i = 0; i < 20; ++i) {
    auto reply = client.Post("/mcp", {{"Authorization", "Bearer " + kToken}}, kPing, "application/json");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, kPong);
    // The client can reconnect by itself, so a good reply alone does not prove that the connection
    // was kept. A "Connection: close" header would give away that the server ends it.
    EXPECT_NE(reply->get_header_value("Connection"), "close") << "request " << i;
  }
}

// Bodies of every framing are bounded and not read without a token, each request
// must arrive within its deadline, and connections beyond the cap are refused while
// those being served (approvals waiting for the user) go on.
TEST_F(McpEndpointTest, TheServerCannotBeExhausted) {
  using namespace std::chrono_literals;
  // Bounds small enough to reach within the test: 1024 body bytes, four connections, and one
  // second for a request to arrive.
  McpHttpServer server(state_, {.max_body_bytes = 1024, .max_connections = 4, .request_deadline = 1s});
  auto port = server.start();
  ASSERT_TRUE(port) << port.error().message();
  const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) + "\r\n";
  const std::string token = "Authorization: Bearer " + kToken + "\r\n";
  // Ends with the blank line that closes the header section, so it has to come after the token
  // line.
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  // The size is hexadecimal: 200 is 512 bytes. Two chunks make exactly the 1024 allowed and a
  // third makes 1536. No zero-size chunk follows, so the body stays unfinished.
  const std::string chunk = "200\r\n" + std::string(512, ' ') + "\r\n";

  // Four approvals waiting for the user hold every connection.
  std::vector<std::unique_ptr<RawConnection>> waiting;
  const std::string hook = R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"npm test"}})";
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(*port));
    ASSERT_TRUE(waiting.back()->send("POST /hook HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) + "\r\n" + token +
                                     "Content-Length: " + std::to_string(hook.size()) + "\r\n\r\n" + hook));
  }
  // The fifth connection must not open before the four hooks are being served, or it could take
  // one of the slots itself.
  ASSERT_TRUE(eventually([&] { return count(events::kToolApprovalRequest) == 4; }, 10s));
  const std::string ping = head + token + "Content-Length: " + std::to_string(kPing.size()) + "\r\n\r\n" + kPing;
  RawConnection fifth(*port);
  // The result is not checked, since the server may close the connection before the request is
  // written.
  fifth.send(ping);
  EXPECT_TRUE(fifth.closed_within(10s));
  EXPECT_EQ(fifth.read_until(kPong, 0ms).find(kPong), std::string::npos);

  // The request ids are known only from the recorded events, because the hook posts themselves get
  // no reply until they are answered here.
  for (const auto& request : host_.payloads(events::kToolApprovalRequest)) {
    EXPECT_TRUE(answer_tool_approval(*state_, request["requestId"], "allow", std::nullopt, std::nullopt).value());
  }
  for (auto& connection : waiting) {
    EXPECT_NE(connection->read_until("permissionDecision", 10s).find("\"allow\""), std::string::npos);
  }
  // Closes the four client ends, so that the server can release their slots.
  waiting.clear();
  // Their slots come free once they close.
  EXPECT_TRUE(eventually(
      [&] {
        // Each attempt needs a new connection, because one refused at the cap has been closed.
        RawConnection again(*port);
        again.send(ping);
        return again.read_until(kPong, 2s).find(kPong) != std::string::npos;
      },
      20s));

  RawConnection no_token(*port);  // a chunked body that never ends, and no token
  ASSERT_TRUE(no_token.send(head + chunked + chunk));
  EXPECT_NE(no_token.read_until("invalid or missing task token", 10s).find("invalid or missing task token"),
            std::string::npos);
  EXPECT_TRUE(no_token.closed_within(10s));

  RawConnection too_large(*port);  // a chunked body above the bound, with the token
  ASSERT_TRUE(too_large.send(head + token + chunked + chunk + chunk + chunk));
  EXPECT_TRUE(too_large.read_until("\r\n", 10s).starts_with("HTTP/1.1 413"));
  EXPECT_TRUE(too_large.closed_within(10s));

  RawConnection trickle(*port);  // a header sent one byte at a time, each in time for the last
  // At one byte per 200 ms the 200 padding characters alone take 40 seconds. The one-second
  // deadline has to cover the request as a whole; a timeout restarted by each byte would not end
  // this.
  EXPECT_TRUE(trickle.cut_off_while_trickling(head + token + "X-Padding: " + std::string(200, 'x'), 200ms));
}

// Slots go to requests, not to whoever connects first: while another user holds
// 1,100 connections idle or trickling a header, the agents' hook posts are
// answered, and an approval waiting for the user (its request read) keeps its slot.
TEST_F(McpEndpointTest, IdleAndTricklingConnectionsYieldTheirSlots) {
  using namespace std::chrono_literals;
  constexpr std::size_t kFlood = 1100;
  // The client and server ends of each connection live in this one process, so the flood takes at
  // least two descriptors per connection. The limit asked for is 4400.
  ASSERT_TRUE(raise_descriptor_limit(4 * kFlood)) << "too few descriptors for the flood";
  McpHttpServer server(state_);
  auto port = server.start();
  ASSERT_TRUE(port) << port.error().message();
  const std::string host_line = "Host: 127.0.0.1:" + std::to_string(*port) + "\r\n";
  const std::string hook = R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{"command":"npm test"}})";
  RawConnection approval(*port);
  ASSERT_TRUE(approval.send("POST /hook HTTP/1.1\r\n" + host_line + "Authorization: Bearer " + kToken +
                            "\r\nContent-Length: " + std::to_string(hook.size()) + "\r\n\r\n" + hook));
  // The approval has to be read and waiting before the flood starts, since a request already read
  // is what keeps its slot.
  ASSERT_TRUE(eventually([&] { return count(events::kToolApprovalRequest) == 1; }, 10s));
  {
    // The header text has no closing blank line, so none of these requests ever becomes complete.
    // The flood lives until the end of the block, and both the posts and the approval's answer
    // happen under it.
    ConnectionFlood flood(*port, kFlood, "POST /hook HTTP/1.1\r\n" + host_line + "X-Padding: ", 300ms);
    EXPECT_EQ(flood.opened(), kFlood);
    for (int post = 0; post < 3; ++post) {
      httplib::Client client("127.0.0.1", *port);
      client.set_read_timeout(10, 0);
      const auto reply = client.Post("/hook", {{"Authorization", "Bearer " + kToken}},
                                     R"({"hook_event_name":"Notification"})", "application/json");
      // EXPECT and not ASSERT: leaving the test here would skip the answer that the waiting
      // approval needs further down.
      EXPECT_TRUE(reply) << "post " << post << ": " << httplib::to_string(reply.error());
      if (reply) {
        EXPECT_EQ(reply->body, "ok");
      }
    }
    // Answered whatever came before, so that the server's stop need not wait for it.
    const auto request = host_.payloads(events::kToolApprovalRequest).front();
    EXPECT_TRUE(answer_tool_approval(*state_, request["requestId"], "allow", std::nullopt, std::nullopt).value());
    EXPECT_NE(approval.read_until("permissionDecision", 10s).find("\"allow\""), std::string::npos);
  }
}

TEST_F(McpEndpointTest, StartRecordsThePortAndTheHandle) {
  // A fresh state, because the fixture has already put a handle into state_; here the handle can
  // come only from start_mcp_server.
  auto state = new_mcp_server_state();
  ASSERT_TRUE(start_mcp_server(state, AppHandle(std::make_shared<RecordingEmitter>(host_))));
  ASSERT_TRUE(mcp_port(*state));
  EXPECT_EQ(mcp_endpoint_url(*state), "http://127.0.0.1:" + std::to_string(*mcp_port(*state)) + "/mcp");
  EXPECT_TRUE(mcp_app_handle(*state));
  httplib::Client client("127.0.0.1", *mcp_port(*state));
  // Sent without a token: the refusal is enough to show that a server listens on the recorded
  // port.
  auto refused = client.Post("/mcp", kPing, "application/json");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body, kInvalidToken);
}

}  // namespace
}  // namespace corvanite::testing
