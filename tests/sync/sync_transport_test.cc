// The transport against the fake server on loopback: request URLs, headers, queries
// and bodies as sent, replies judged as results, server errors or network errors, and
// the sorting of failures into transient and permanent.
#include "sync/sync_transport.h"

#include <gtest/gtest.h>

#include "support/fake_cloud_server.h"

namespace corvanite {
namespace {

using testing::FakeCloudServer;

// Each test builds a transport for a fake server's URL, makes calls on it and checks two sides:
// the request as the server recorded it, and the result or SyncError the caller gets. Calls block
// until they are answered, so recorded requests can be read right afterwards, in the order sent.
// Replies are forced with fail, which also serves to send success codes with a body of the test's
// choosing. The last test needs no server and covers how those errors are sorted for the sync
// cycle.
TEST(SyncTransportTest, TrailingSlashesGoAndAServerPathStays) {
  EXPECT_EQ(trim_server_url("http://h/api///"), "http://h/api");
  // Ends in a space, not a slash, so nothing is trimmed: only slashes at the very end go.
  EXPECT_EQ(trim_server_url("http://h/ "), "http://h/ ");
  EXPECT_EQ(trim_server_url("///"), "");
  EXPECT_EQ(trim_server_url(""), "");

  FakeCloudServer cloud("/api");
  cloud.add_project("c1", "Board", "BRD");
  const auto projects = new_sync_transport(cloud.url() + "//", FakeCloudServer::kToken).get_projects();
  ASSERT_TRUE(projects) << projects.error().display();
  ASSERT_EQ(projects->size(), 1u);
  EXPECT_EQ(cloud.requests().at(0).path, "/projects");  // under "/api"
}

TEST(SyncTransportTest, AccountRequestsCarryNoTokenAndProjectRequestsCarryTheBearer) {
  FakeCloudServer cloud;
  cloud.add_project("c1", "Board", "BRD");
  // Built without a token, since registering is what yields one. The first recorded request must
  // therefore have no Authorization header at all.
  const SyncTransport accounts(cloud.url(), std::nullopt);
  const auto auth = accounts.register_account("a@b.c", "pw", std::nullopt);
  ASSERT_TRUE(auth) << auth.error().display();
  EXPECT_EQ(auth->token, FakeCloudServer::kToken);

  const SyncTransport project = new_sync_transport(cloud.url(), FakeCloudServer::kToken);
  ASSERT_TRUE(project.seed_project_number("c1", 12));
  ASSERT_TRUE(project.allocate_number("c1", "t1", 3));

  const auto sent = cloud.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(sent[0].has_authorization);
  EXPECT_EQ(sent[0].body, R"({"email":"a@b.c","password":"pw","name":null})");
  EXPECT_EQ(sent[1].path, "/projects/c1/seed-number");
  EXPECT_EQ(sent[1].authorization, std::string("Bearer ") + FakeCloudServer::kToken);
  EXPECT_EQ(sent[1].body, R"({"seedMaxNumber":12})");
  EXPECT_EQ(sent[2].path, "/projects/c1/numbers/allocate");
  EXPECT_EQ(sent[2].body, R"({"taskId":"t1","pendingNumber":3})");
}

TEST(SyncTransportTest, PullSendsTheCursorUnlessZeroThenTheLimit) {
  FakeCloudServer cloud;
  cloud.add_project("c1", "Board", "BRD");
  const SyncTransport transport = new_sync_transport(cloud.url(), FakeCloudServer::kToken);
  struct Case {
    SyncCursor cursor;
    std::optional<std::int64_t> limit;
    std::string query;
  };
  // A cursor counts as zero only when all of its parts are empty or 0. In the third case the
  // replica id "r 1" alone makes it non-zero, so all four parts are sent, even the zeros and the
  // empty id. Values are form-encoded: the space becomes "+" and the slash in "e/1" becomes "%2F".
  const std::vector<Case> cases = {
      {{}, std::nullopt, ""},
      {{}, 1000, "limit=1000"},
      {{0, 0, "r 1", ""}, 5, "afterHlcWall=0&afterHlcCounter=0&afterReplicaId=r+1&afterId=&limit=5"},
      {{17, 2, "r", "e/1"}, std::nullopt, "afterHlcWall=17&afterHlcCounter=2&afterReplicaId=r&afterId=e%2F1"},
  };
  for (const Case& c : cases) {
    // Leaves this case's request as the only one, so at(0) below is the right one.
    cloud.clear_requests();
    const auto page = transport.pull("c1", c.cursor, c.limit);
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(cloud.requests().at(0).raw_query, c.query);
  }
}

TEST(SyncTransportTest, ATransportAndItsCopiesKeepOneConnection) {
  FakeCloudServer cloud;
  const SyncTransport transport = new_sync_transport(cloud.url(), FakeCloudServer::kToken);
  const SyncTransport copy = transport;
  // The calls run one after another, so each can reuse the connection the previous one left open.
  // The server sees the same client port for as long as the connection is the same.
  for (const SyncTransport* user : {&transport, &copy, &transport}) ASSERT_TRUE(user->get_projects());
  ASSERT_TRUE(new_sync_transport(cloud.url(), FakeCloudServer::kToken).get_projects());
  const auto requests = cloud.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].remote_port, requests[0].remote_port);
  EXPECT_EQ(requests[2].remote_port, requests[0].remote_port);
  EXPECT_NE(requests[3].remote_port, requests[0].remote_port) << "another transport, another connection";
}

TEST(SyncTransportTest, RepliesAreJudgedAsResultsServerErrorsOrUnreadableReplies) {
  FakeCloudServer cloud;
  cloud.add_project("c1", "Board", "BRD");
  const SyncTransport transport = new_sync_transport(cloud.url(), FakeCloudServer::kToken);

  // 204 is a success code but brings no body, so the failure arises in decoding and is not
  // reported as a server error.
  cloud.fail("POST /projects/c1/events/push", 204);
  auto pushed = transport.push("c1", {});
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().kind, SyncError::Kind::Unreadable);
  EXPECT_EQ(pushed.error().display().rfind("unreadable reply: error decoding response body: ", 0), 0u)
      << pushed.error().display();

  cloud.fail("POST /projects/c1/events/push", 404);
  pushed = transport.push("c1", {});
  ASSERT_FALSE(pushed);
  // The text ends in a colon and a space because the reply body is empty.
  EXPECT_EQ(pushed.error().display(), "server returned 404: ");

  cloud.fail("GET /projects", 401, "bad \xff token");
  const auto listed = transport.get_projects();
  ASSERT_FALSE(listed);
  // The byte FF is not valid UTF-8 and is replaced by U+FFFD, whose encoding is the three bytes EF
  // BF BD.
  EXPECT_EQ(listed.error(), SyncError::server(401, "bad \xEF\xBF\xBD token"));

  // The status is 200, yet 1.0 is not accepted as an integer, so the reply is unreadable.
  cloud.fail("POST /projects/c1/seed-number", 200, R"({"nextNumber":1.0})");
  const auto seeded = transport.seed_project_number("c1", 1);
  ASSERT_FALSE(seeded);
  EXPECT_EQ(seeded.error().kind, SyncError::Kind::Unreadable);
}

TEST(SyncTransportTest, RequestsThatCannotBeMadeFailAsNetworkErrorsWithoutSending) {
  FakeCloudServer cloud;
  for (const std::string url : {"", "not a url", "127.0.0.1:80", "ftp://h", "http://", "http:///x"}) {
    const auto result = new_sync_transport(url, "t").get_projects();
    ASSERT_FALSE(result) << url;
    EXPECT_EQ(result.error().kind, SyncError::Kind::Network) << url;
  }
  // A line break in the token would end the header and begin another, so the request is refused
  // before sending. The error must not repeat the token either.
  const auto injected = new_sync_transport(cloud.url(), "secret\r\nX-Evil: 1").get_projects();
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().kind, SyncError::Kind::Network);
  EXPECT_EQ(injected.error().display().find("secret"), std::string::npos);
  EXPECT_TRUE(cloud.requests().empty());

  // Nothing listens on this port once the server is gone.
  std::string gone_url;
  {
    FakeCloudServer gone;
    // The URL is copied out before the server is destroyed at the end of this block.
    gone_url = gone.url();
  }
  const auto refused = new_sync_transport(gone_url, "t").get_projects();
  ASSERT_FALSE(refused);
  // rfind with position 0 tests for a prefix, since the rest of the message depends on the
  // platform's reason for the refusal.
  EXPECT_EQ(refused.error().display().rfind("network error: error sending request for url (" + gone_url, 0), 0u)
      << refused.error().display();
}

TEST(SyncTransportTest, FailuresAreSortedIntoTransientAndPermanent) {
  EXPECT_EQ(classify_sync_error("push", SyncError::network("x")), SyncCycleError::transient());
  for (std::uint16_t status : {408, 429, 502, 503, 504}) {
    EXPECT_EQ(classify_sync_error("pull", SyncError::server(status, "b")), SyncCycleError::transient()) << status;
  }
  // 500 and 501 count as permanent although 502 to 504 are transient, so not every 5xx reply is
  // taken as a passing fault.
  for (std::uint16_t status : {302, 400, 401, 403, 404, 409, 500, 501, 505}) {
    EXPECT_EQ(classify_sync_error("pull", SyncError::server(status, "b")).kind, SyncCycleError::Kind::Permanent)
        << status;
  }
  EXPECT_EQ(classify_sync_error("push", SyncError::server(401, "no")),
            SyncCycleError::permanent("push failed: server returned 401: no"));
}

}  // namespace
}  // namespace corvanite
