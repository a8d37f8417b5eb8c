// The HTTP client against a real server on loopback: method, headers and body reach
// the server, the status and body come back, a redirect is not followed, and a server that
// does not answer in time or is not there is an error, not a response.
#include "platform/http_client.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support/loopback_serving.h"

namespace corvanite {
namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.status = 201;
      response.set_content(request.get_header_value("Authorization") + "|" + request.body, "text/plain");
    });
    server_.Post("/expect", [](const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& read) {
      std::size_t received = 0;
      read([&](const char*, std::size_t length) { return (received += length), true; });
      response.set_content(request.get_header_value("Expect") + "|" + std::to_string(received), "text/plain");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/target");
    });
    server_.Get("/target", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("arrived", "text/plain");
    });
    server_.Get("/slow", [](const httplib::Request&, httplib::Response& response) {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      response.set_content("late", "text/plain");
    });
    serving_.emplace(server_);
  }
  void TearDown() override { serving_.reset(); }
  std::string url(const std::string& path) const { return serving_->origin() + path; }

  httplib::Server server_;
  std::optional<testing::LoopbackServing> serving_;
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReturnsStatusAndBody) {
  const auto response = http_request(
      {.method = "POST", .url = url("/echo"), .headers = {{"Authorization", "Bearer s3cret"}}, .body = "{\"a\":1}"});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(response->body, "Bearer s3cret|{\"a\":1}");
}

TEST_F(HttpClientTest, ALargeBodyGoesOutWithoutAskingToContinue) {
  HttpSession session;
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
  EXPECT_EQ(response->status, 302);
  EXPECT_NE(response->body, "arrived");
}

TEST_F(HttpClientTest, TimeOutsAndRefusedConnectionsAreErrors) {
  const auto late = http_request({.url = url("/slow"), .total_timeout = std::chrono::milliseconds(150)});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().timed_out);

  const auto refused = http_request({.url = "http://127.0.0.1:1/"});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().timed_out);
  EXPECT_FALSE(refused.error().message.empty());
}

}  // namespace
}  // namespace corvanite
