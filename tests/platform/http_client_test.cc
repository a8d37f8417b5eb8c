// The HTTP client against a real server on loopback: method, headers and body reach
// the server, the status and body come back, a redirect is not followed, and a server that
// does not answer in time or is not there is an error, not a response. Against a
// stand-in that writes its replies byte for byte: a reply past its bound (as sent or
// as inflated) ends early with memory that does not follow its size, bytes that are
// not a reply are told apart from no reply, and a request abandoned mid-reply ends.
#include "platform/http_client.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "support/byte_reply_server.h"
#include "support/loopback_serving.h"
#include "support/peak_memory.h"
#include "util/error_text.h"

namespace corvanite {
namespace {

// Serves a fixed set of routes from a server of its own for each test, which reaches them through
// url().
class HttpClientTest : public ::testing::Test {
 protected:
  // Every route is registered before serving_ is built over the server, so no request can come in
  // ahead of its handler.
  void SetUp() override {
    server_.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.status = 201;
      response.set_content(request.get_header_value("Authorization") + "|" + request.body, "text/plain");
    });
    server_.Post("/expect", [](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& read) {
      // With a content reader the body is handed over in pieces, which are only counted. The
      // lambda's comma expression adds the length and then returns true, which asks for the next
      // piece.
      std::size_t received = 0;
      read([&](const char*, std::size_t length) { return (received += length), true; });
      // Without an Expect header the part before the bar is empty, so a body of 2000 bytes is
      // answered with "|2000".
      response.set_content(request.get_header_value("Expect") + "|" + std::to_string(received), "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/target");
    });
    server_.Get("/target", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("arrived", "text/plain");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
      // Four times the 150 ms that the timeout test allows, so the answer cannot win the race on a
      // slow machine.
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      response.set_content("late", "text/plain");
    });
    serving_.emplace(server_);
  }
  void TearDown() override { serving_.reset(); }
  std::string url(const std::string& path) const { return serving_->origin() + path; }

  httplib::Server server_;
  // Optional because it can only be built once the routes stand. Declared after server_, it would
  // also be destroyed first, so it does not outlive the server it refers to.
  std::optional<testing::LoopbackServing> serving_;
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReturnsStatusAndBody) {
  // The handler answers 201 and joins the header and the body with a bar, so one comparison shows
  // that both arrived, and the status cannot be mistaken for a plain 200.
  const auto response = http_request(
      {.method = "POST", .url = url("/echo"), .headers = {{"Authorization", "Bearer s3cret"}}, .body = "{\"a\":1}"});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "Bearer s3cret|{\"a\":1}");
}

TEST_F(HttpClientTest, ALargeBodyGoesOutWithoutAskingToContinue) {
  HttpSession session;
  // The sizes are 2000 bytes and 3 << 19 = 1,572,864 bytes (1.5 MiB). Both go through one session,
  // so the second is sent by a session that has already been used.
  for (const std::size_t size : {std::size_t{2000}, std::size_t{3} << 19}) {
    const auto response = session.send({.method = "POST", .url = url("/expect"), .body = std::string(size, 'x')});
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "|" + std::to_string(size));
  }
}

TEST_F(HttpClientTest, RedirectsAreAnsweredNotFollowed) {
  const auto response = http_request({.url = url("/moved")});
  ASSERT_TRUE(response) << response.error().message;
  // Had the redirect been followed, the status would be the target's 200 and the body "arrived".
  EXPECT_EQ(response->status, 302);
  EXPECT_NE(response->body, "arrived");
}

TEST_F(HttpClientTest, TimeOutsAndRefusedConnectionsAreErrors) {
  const auto late = http_request({.url = url("/slow"), .total_timeout = std::chrono::milliseconds(150)});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, HttpError::Kind::TimedOut);

  // Nothing is expected to listen on port 1, so the connection is refused at once: no reply, as
  // distinct from one that came too late.
  const auto refused = http_request({.url = "http://127.0.0.1:1/"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpError::Kind::NoReply);
  EXPECT_FALSE(refused.error().message.empty());
}

using testing::ByteReplyServer;

// Bytes for ever, in pieces, until the client goes.
void write_endlessly(ByteReplyServer::Writer& writer, const std::string& piece) {
  // A failed write is the only way out, so the handler stays here for as long as the client keeps
  // reading. The tests rely on the client hanging up.
  while (writer.write(piece)) {
  }
}

TEST(HttpClientRepliesTest, WhatARequestTakesInIsBoundedAsSentAndAsInflated) {
  // The bound is 8 MiB (8,388,608 bytes) and the announced body 512 MiB, 64 times as much, so a
  // client that took it all in would stand out clearly in both the memory and the bytes written.
  constexpr std::size_t kBound = std::size_t{8} << 20;
  constexpr std::size_t kLarge = std::size_t{512} << 20;
  // 64 KiB of the character '0', not of zero bytes.
  const std::string zeros(std::size_t{1} << 16, '0');
  struct Case {
    const char* name;
    std::function<void(ByteReplyServer::Writer&)> reply;
    HttpError::Kind kind;
  };
  const Case cases[] = {
      {"a body announced past the bound",
       [&](auto& writer) {
         // The body is only started if the head could be written. A client may give up on the
         // announced length alone, and then there is nobody left to write to.
         if (writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Content-Length: " + std::to_string(kLarge)}))) {
           write_endlessly(writer, zeros);
         }
       },
       HttpError::Kind::ReplyTooLarge},
      {"a chunked body that does not end",
       [&](auto& writer) {
         if (writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Transfer-Encoding: chunked"}))) {
           // The same chunk is sent again and again and the closing empty chunk never comes. No
           // length is announced, so only counting what arrives can stop the request.
           write_endlessly(writer, ByteReplyServer::chunk(zeros));
         }
       },
       HttpError::Kind::ReplyTooLarge},
      {"a gzip stream that inflates to 1 GiB",
       [&](auto& writer) {
         if (writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Content-Encoding: gzip", "Connection: close"}))) {
           // Deflate can shrink a run of zeros about a thousandfold, so 1 GiB may travel as little
           // more than 1 MiB. That is below the bound as sent, and only the count of inflated
           // bytes can end the request.
           testing::write_gzip_of_zeros(writer, std::size_t{1} << 30);
         }
       },
       HttpError::Kind::ReplyTooLarge},
      // Stored blocks of no bytes: the bytes as sent grow, the inflated body does not.
      {"a gzip stream that inflates to nothing, without end",
       [&](auto& writer) {
         // The gzip header holds zero bytes, so its length of 10 is given. Taken as a plain C
         // string it would stop at the first of them, after three bytes.
         if (writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Content-Encoding: gzip", "Connection: close"}) +
                          std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10))) {
           std::string empty_blocks;
           // Each block is five bytes, so one piece is 50,000 bytes and the 168th takes the stream
           // past 8 MiB, with an inflated size still at nothing.
           for (int i = 0; i < 10'000; ++i) empty_blocks.append("\x00\x00\x00\xff\xff", 5);
           write_endlessly(writer, empty_blocks);
         }
       },
       HttpError::Kind::ReplyTooLarge},
      {"bytes that are not HTTP", [](auto& writer) { (void)writer.write("\x16\x03garbage, not a status line\r\n\r\n"); },
       HttpError::Kind::Unreadable},
      {"content that does not inflate",
       [](auto& writer) {
         (void)writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Content-Encoding: gzip", "Content-Length: 12"}) +
                            "not gzipped!");
       },
       HttpError::Kind::Unreadable},
  };
  for (const Case& c : cases) {
    // A new server for each case, so that exchanges()[0] below is this case's request.
    ByteReplyServer server([&](const ByteReplyServer::Request&, ByteReplyServer::Writer& writer) { c.reply(writer); });
    // Marked once the server stands, so that setting it up is not counted as growth of the
    // request.
    testing::PeakMemory memory;
    ASSERT_TRUE(memory.mark());
    const auto reply = http_request({.url = server.url() + "/pull", .max_reply_bytes = kBound});
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error().kind, c.kind) << c.name << ": " << reply.error().message;
    // The text is tied to kBound: 8 << 20 bytes is written as 8 MiB, so changing the bound means
    // changing the message here.
    if (c.kind == HttpError::Kind::ReplyTooLarge) {
      EXPECT_EQ(reply.error().message, "the reply is larger than 8 MiB");
    }
    EXPECT_FALSE(reply.error().message.empty()) << c.name;
    // 32 MiB leaves room for buffers, yet is a sixteenth of the announced body and far below the
    // inflated 1 GiB.
    EXPECT_LT(memory.growth(), 4 * kBound) << c.name;
    // The request can return while the server is still in its handler, so the exchange has to be
    // over before its record is read.
    ASSERT_TRUE(server.wait_for_exchanges(1, std::chrono::seconds(10))) << c.name;
    EXPECT_LT(server.exchanges()[0].written, 4 * kBound) << c.name << ": the request read on past its bound";
  }
}

TEST(HttpClientRepliesTest, AFailingReplyIsReadOnlyToItsStartWhichSaysHowMuchWentUnread) {
  constexpr std::size_t kBound = std::size_t{8} << 20;
  const std::string xs(std::size_t{1} << 16, 'x');
  // The head is copied into the returned lambda, which outlives this call. The piece to repeat is
  // only referred to, as it lives until the test ends.
  const auto endless_after = [&](std::string head) {
    return [&xs, head](ByteReplyServer::Writer& writer) {
      if (writer.write(head)) write_endlessly(writer, xs);
    };
  };
  struct Case {
    const char* name;
    std::function<void(ByteReplyServer::Writer&)> reply;
    // The body is what the response itself holds, the text what failing_reply_text() makes of it.
    // The last case shows the difference: the body keeps its blanks and line end, the text is
    // trimmed.
    std::string body;
    std::string text;
  };
  const std::string start(kErrorTextBytes, 'x');
  // The numbers rest on kErrorTextBytes being 4096: 6,000,000 - 4,096 = 5,995,904 bytes left out.
  // The 536,870,912 announced in the third case are past kBound, so nothing is kept and the whole
  // length is reported. Without a known length the text can only say "the rest".
  const Case cases[] = {
      {"6 MB announced", endless_after(ByteReplyServer::head("HTTP/1.1 500 Internal Server Error", {"Content-Length: 6000000"})),
       start, start + "\u2026 (5,995,904 bytes left out)"},
      {"chunked without end",
       [&](ByteReplyServer::Writer& writer) {
         if (writer.write(ByteReplyServer::head("HTTP/1.1 503 Service Unavailable", {"Transfer-Encoding: chunked"}))) {
           write_endlessly(writer, ByteReplyServer::chunk(xs));
         }
       },
       start, start + "\u2026 (the rest left out)"},
      {"announced past the reply's bound",
       endless_after(ByteReplyServer::head("HTTP/1.1 502 Bad Gateway", {"Content-Length: 536870912"})), "",
       "\u2026 (536,870,912 bytes left out)"},
      {"a gzip stream of 1 GiB",
       [](ByteReplyServer::Writer& writer) {
         if (writer.write(ByteReplyServer::head("HTTP/1.1 500 Internal Server Error",
                                                {"Content-Encoding: gzip", "Connection: close"}))) {
           testing::write_gzip_of_zeros(writer, std::size_t{1} << 30);
         }
       },
       std::string(kErrorTextBytes, '\0'), std::string(kErrorTextBytes, '\0') + "\u2026 (the rest left out)"},
      {"a short one, whole",
       [](ByteReplyServer::Writer& writer) { (void)writer.write(ByteReplyServer::json_reply("  token expired\n", 401)); },
       "  token expired\n", "token expired"},
  };
  for (const Case& c : cases) {
    ByteReplyServer server([&](const ByteReplyServer::Request&, ByteReplyServer::Writer& writer) { c.reply(writer); });
    testing::PeakMemory memory;
    ASSERT_TRUE(memory.mark());
    // With a failing status even a reply past max_reply_bytes comes back as a response and not as
    // ReplyTooLarge, so that the caller still learns the status and how the text began.
    const auto reply = http_request({.url = server.url() + "/push", .max_reply_bytes = kBound});
    ASSERT_TRUE(reply) << c.name << ": " << reply.error().message;
    EXPECT_NE(reply->status, 200) << c.name;
    EXPECT_EQ(reply->body, c.body) << c.name;
    EXPECT_EQ(failing_reply_text(*reply), c.text) << c.name;
    // Half the bound, 4 MiB, is tighter than in the test above, because only the start of a
    // failing reply is to be held.
    EXPECT_LT(memory.growth(), kBound / 2) << c.name;
    ASSERT_TRUE(server.wait_for_exchanges(1, std::chrono::seconds(10))) << c.name;
    // What the socket buffers take in before the client closes, and no more.
    EXPECT_LT(server.exchanges()[0].written, kBound) << c.name << ": the request read on past the start";
  }
}

TEST(HttpClientRepliesTest, ARequestAbandonedWhileItsReplyDribblesInEnds) {
  // Ten seconds of a reply, a byte every 50 ms.
  ByteReplyServer server([](const ByteReplyServer::Request&, ByteReplyServer::Writer& writer) {
    if (!writer.write(ByteReplyServer::head("HTTP/1.1 200 OK", {"Content-Length: 200"}))) return;
    // A failed write or a pause that returns false ends the loop early. Otherwise it takes 200 x
    // 50 ms = 10 s.
    for (int i = 0; i < 200 && writer.write("x"); ++i) {
      if (!writer.pause(std::chrono::milliseconds(50))) return;
    }
  });
  // Atomic because one thread sets it while the request asks for it through its callback.
  std::atomic<bool> abandoned = false;
  std::thread abandon([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    abandoned = true;
  });
  const auto reply = http_request({.url = server.url() + "/page", .abandoned = [&] { return abandoned.load(); }});
  // Taken before the join, so that the time measured from here starts when the request returned.
  const auto returned = std::chrono::steady_clock::now();
  // Joined before the first ASSERT, which leaves the function when it fails: destroying a thread
  // that is still joinable would end the whole test binary.
  abandon.join();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind, HttpError::Kind::Abandoned);
  ASSERT_TRUE(server.wait_for_exchanges(1, std::chrono::seconds(5)));
  const ByteReplyServer::Exchange exchange = server.exchanges()[0];
  ASSERT_TRUE(exchange.gone_at) << "the reply was written to its end";
  // The server may notice the closed connection before http_request() has returned. The difference
  // is then negative and passes as well.
  EXPECT_LT(exchange.gone_at.value() - returned, std::chrono::seconds(1));
  // At a byte every 50 ms, about six of the body's 200 bytes are out when the request is abandoned
  // after 300 ms.
  EXPECT_LT(exchange.written, 200u);
}

}  // namespace
}  // namespace corvanite
