// `corvanite --serve` as a process: the printed address, SIGTERM, a port in use.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <regex>

#include "support/eventually.h"
#include "support/spawned_process.h"

namespace corvanite {
namespace {

using testing::eventually;
using testing::SpawnedProcess;
using testing::TempDir;

// Home, config, data and temporary paths all lie under dir, so processes given different folders
// do not meet in their files. The token entry has no value because the test expects a generated
// token.
SpawnedProcess::Options serve_options(const TempDir& dir, std::vector<std::string> extra) {
  std::vector<std::string> argv = {CORVANITE_BINARY_DIR "/corvanite", "--serve"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  const std::string home = dir.path().string();
  return {argv,
          {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"}, {"CORVANITE_DATA_DIR", home + "/data"},
           {"TMPDIR", home}, {"CORVANITE_SERVE_TOKEN", std::nullopt}},
          dir.path()};
}

TEST(ServeProcess, PrintsItsAddressWithTheTokenAndEndsOnSigterm) {
  TempDir dir;
  // Port 0 lets the system pick a free port; the real one is read from the printed line.
  SpawnedProcess serve(serve_options(dir, {"--port", "0"}));
  ASSERT_TRUE(serve.started());
  const std::regex line(R"(^Corvanite is running at http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n$)");
  std::smatch match;
  std::string out;
  // out is assigned before matching and outlives the match, because std::smatch keeps iterators
  // into the string it searched.
  ASSERT_TRUE(eventually([&] { return std::regex_match(out = serve.out(), match, line); }, std::chrono::seconds(20)))
      << out << serve.err();
  const int port = std::stoi(match[1]);
  const std::string token = match[2];

  httplib::Client client("127.0.0.1", port);
  auto reply = client.Post("/api/invoke", {{"Authorization", "Bearer " + token}},
                           R"({"cmd":"list_projects","args":{}})", "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(reply->body).contains("ok"));

  // A second host on the same port fails clearly.
  TempDir other;
  // The second process has its own data folder, so the port is what the two contend for.
  SpawnedProcess clash(serve_options(other, {"--port", std::to_string(port)}));
  EXPECT_EQ(clash.wait(std::chrono::seconds(20)), 101);
  EXPECT_NE(clash.err().find("already in use"), std::string::npos) << clash.err();

  serve.signal(SIGTERM);
  // Exit status 0 shows that the process handled SIGTERM and ended by itself.
  EXPECT_EQ(serve.wait(std::chrono::seconds(20)), 0) << serve.err();
}

}  // namespace
}  // namespace corvanite
