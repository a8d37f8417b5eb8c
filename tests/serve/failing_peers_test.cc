// The browser host against peers that fail at length: a sync server whose error
// replies run to 60 MB, a Linear whose 500s carry a 30 MB line, a 30 MB GraphQL
// message or a 32 MB nest of arrays, and a gh that writes 48 MB on standard error.
// What reaches the page (a command's error, the sync status it polls) is a few KB,
// begins as the peer's text began and says how much was left out; the host's memory
// does not follow the replies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/byte_reply_server.h"
#include "support/eventually.h"
#include "support/fake_gh.h"
#include "support/fake_linear_server.h"
#include "support/peak_memory.h"
#include "support/served_host.h"
#include "support/test_environment.h"
#include "util/error_text.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing::ByteReplyServer;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::size_t k30MB = std::size_t{30} << 20;
// A few KB of the peer's text, with the words around it.
constexpr std::size_t kShownBytes = kErrorTextBytes + 256;

// Bytes for ever, in pieces, until the client goes.
void write_endlessly(ByteReplyServer::Writer& writer, const std::string& piece) {
  while (writer.write(piece)) {
  }
}

class FailingPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.emplace(env_.root() / "host", std::map<std::string, std::optional<std::string>>{
                                             {"CORVANITE_LINEAR_API_URL", linear_.url()}});
    project_ = host_->ok("create_project", {{"name", "Board"}, {"key", "BRD"}, {"repoPaths", json::array()}})["id"];
  }
  void TearDown() override {
    if (host_) host_->stop();
  }

  // The command's error, which must fail.
  std::string error_of(const std::string& command, json args) {
    const auto reply = host_->call(command, args);
    EXPECT_TRUE(reply) << command << ": no answer\n" << host_->err();
    EXPECT_EQ(reply.value_or(json{})["ok"], false) << command;
    return reply.value_or(json{}).value("error", "");
  }

  testing::TestEnvironment env_;
  testing::FakeGh gh_{env_.bin_dir()};
  testing::FakeLinearServer linear_;
  std::optional<testing::ServedHost> host_;
  std::string project_;
};

TEST_F(FailingPeersTest, ASyncServersGreatErrorRepliesReachThePageAsAFewKBThatSayTheCut) {
  const std::string down = "database is down; ";
  ByteReplyServer server([&](const ByteReplyServer::Request&, ByteReplyServer::Writer& writer) {
    // 60 MB of it, as far as the client reads.
    if (writer.write(ByteReplyServer::head("HTTP/1.1 500 Internal Server Error", {"Transfer-Encoding: chunked"}) +
                     ByteReplyServer::chunk(down))) {
      write_endlessly(writer, ByteReplyServer::chunk(std::string(1 << 16, 'x')));
    }
  });
  testing::PeakMemory memory(host_->pid());
  ASSERT_TRUE(memory.mark());

  // A command's own error.
  const std::string refused = error_of("login_cloud", {{"serverUrl", server.url()}, {"email", "a@b.c"}, {"password", "p"}});
  EXPECT_THAT(refused, StartsWith("server returned 500: " + down + "xxx"));
  EXPECT_THAT(refused, EndsWith("x\u2026 (the rest left out)"));
  EXPECT_LE(refused.size(), kShownBytes);

  // The status the page polls, a cycle after another.
  host_->ok("enable_cloud_sync", {{"projectId", project_}, {"serverUrl", server.url()}, {"token", "t"}, {"cloudProjectId", "c1"}});
  json status;
  ASSERT_TRUE(testing::eventually([&] {
    status = host_->ok("get_sync_status", {{"projectId", project_}});
    return status.value("status", "") == "error";
  })) << status.dump().substr(0, 500);
  const std::string message = status["message"];
  EXPECT_THAT(message, HasSubstr(" failed: server returned 500: " + down + "xxx"));
  EXPECT_THAT(message, EndsWith("\u2026 (the rest left out)"));
  EXPECT_LE(status.dump().size(), kShownBytes);
  host_->ok("disable_cloud_sync", {{"projectId", project_}});
  EXPECT_LT(memory.growth(), std::size_t{32} << 20) << "the host took the replies in";
}

TEST_F(FailingPeersTest, LinearsGreatFailingAnswersAreReadOnlyToTheirStartAndSaidCut) {
  host_->ok("set_linear_api_key", {{"projectId", project_}, {"apiKey", "lin_api_key"}});
  const std::string message_start = R"({"errors":[{"message":")";
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const std::string prefix = "Linear API error: API error 500 Internal Server Error";
  const Case cases[] = {
      {"a line of 30 MB", std::string(k30MB, 'x'),
       prefix + ": " + std::string(kErrorTextBytes, 'x') + "\u2026 (31,453,184 bytes left out)"},
      {"a GraphQL message of 30 MB", message_start + std::string(k30MB, 'm') + R"("}]})",
       prefix + ": " + std::string(kErrorTextBytes - message_start.size(), 'm') + "\u2026 (31,453,211 bytes left out)"},
      {"a nest of arrays of 32 MB", std::string(std::size_t{32} << 20, '['), prefix},
  };
  for (const Case& c : cases) {
    linear_.respond([&](const json&) { return testing::FakeLinearServer::Answer{500, c.body}; });
    testing::PeakMemory memory(host_->pid());
    ASSERT_TRUE(memory.mark());
    EXPECT_EQ(error_of("search_linear_issues", {{"projectId", project_}, {"query", "login"}}), c.error) << c.name;
    EXPECT_LT(memory.growth(), std::size_t{32} << 20) << c.name << ": the host took the answer in";
  }
}

TEST_F(FailingPeersTest, AGhThatWrites48MBOnStandardErrorFailsWithAFewKBOfItsStartAndEnd) {
  host_->ok("set_github_repo", {{"projectId", project_}, {"repo", "acme/web"}});
  gh_.answer("issue-list", "", std::string(std::size_t{48} << 20, 'e') + "\nHTTP 401: Bad credentials\n", 1);
  testing::PeakMemory memory(host_->pid());
  ASSERT_TRUE(memory.mark());
  const std::string error = error_of("search_github_issues", {{"projectId", project_}, {"query", "login"}});
  EXPECT_THAT(error, StartsWith("gh issue list failed: eeee"));
  EXPECT_THAT(error, HasSubstr("e\u2026 (50,327,579 bytes left out) \u2026eee"));
  EXPECT_THAT(error, EndsWith("e\nHTTP 401: Bad credentials"));
  EXPECT_LE(error.size(), kShownBytes);
  EXPECT_LT(memory.growth(), std::size_t{32} << 20) << "the host took standard error in";
}

}  // namespace
}  // namespace corvanite
