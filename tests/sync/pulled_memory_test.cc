// A started host (`corvanite --serve`, a process of its own) that pulls one task whose
// names, reason, code reference, address and model are many megabytes each: the
// events are refused, and what the host holds at its peak, through the pull and the
// reads of the page after it, does not grow with those fields beyond what their
// reply itself takes to receive.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <string>

#include "support/eventually.h"
#include "support/fake_cloud_server.h"
#include "support/spawned_process.h"
#include "sync/sync_fixture.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing::eventually;
using testing::FakeCloudServer;
using testing::SpawnedProcess;
using testing::TempDir;

// The most the process has held resident (VmHWM), in bytes; 0 when unreadable.
std::size_t peak_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// What one host, linked to a server that has the task's events with each field of
// `field_bytes`, held at its peak: before the pull, after it, and after the page's
// reads of the task.
struct Peaks {
  std::size_t started = 0;
  std::size_t pulled = 0;
  std::size_t read = 0;
};

Peaks pull_wide_fields(std::size_t field_bytes) {
  FakeCloudServer cloud;
  cloud.add_project("c1", "Wide", "WID");
  const std::string task = testing::task_uuid("wide");
  const std::string wide(field_bytes, 'w');
  const json code_ref = {{"repo", wide}, {"path", "a.cc"}, {"symbol", wide}, {"authoredSha", nullptr}, {"lineHint", nullptr}};
  const std::vector<json> payloads = {
      {{"type", "task_created"}, {"number", 1}, {"title", "wide"}, {"parentId", nullptr}},
      {{"type", "assignee_changed"}, {"assignee", wide}},
      {{"type", "initiative_changed"}, {"initiative", wide}},
      {{"type", "state_changed"}, {"state", "needs_attention"}, {"reason", wide}},
      {{"type", "code_ref_added"}, {"codeRef", code_ref}},
      {{"type", "pr_created"}, {"repo", "app"}, {"url", "https://x/" + wide}, {"number", 1}},
      {{"type", "model_changed"}, {"model", wide}},
  };
  for (std::size_t n = 0; n < payloads.size(); ++n) {
    const auto place = static_cast<std::int64_t>(n + 1);
    cloud.add_event("c1", testing::pulled("e" + std::to_string(n), task, place, 100 * place, payloads[n].dump()));
  }

  TempDir dir;
  const std::string home = dir.path().string();
  SpawnedProcess host({{CORVANITE_BINARY_DIR "/corvanite", "--serve", "--port", "0"},
                       {{"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"}, {"CORVANITE_DATA_DIR", home + "/data"},
                        {"TMPDIR", home}, {"CORVANITE_SERVE_TOKEN", std::nullopt}},
                       dir.path()});
  EXPECT_TRUE(host.started());
  const std::regex line(R"(^Corvanite is running at http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n$)");
  std::smatch match;
  std::string out;
  EXPECT_TRUE(eventually([&] { return std::regex_match(out = host.out(), match, line); }, std::chrono::seconds(20)))
      << out << host.err();
  if (match.empty()) return {};
  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  client.set_read_timeout(std::chrono::seconds(60));
  const httplib::Headers headers = {{"Authorization", "Bearer " + match[2].str()}};
  const auto invoke = [&](const std::string& command, const json& args) {
    auto reply = client.Post("/api/invoke", headers, json{{"cmd", command}, {"args", args}}.dump(), "application/json");
    EXPECT_TRUE(reply && reply->status == 200) << command;
    const json answer = reply ? json::parse(reply->body) : json::object();
    EXPECT_TRUE(answer.value("ok", false)) << command << ": " << (reply ? reply->body.substr(0, 300) : "");
    return answer.value("value", json());
  };

  Peaks peaks;
  const std::string project = invoke("create_project", {{"name", "Wide"}, {"key", "WID"}, {"repoPaths", json::array()}})
                                  .value("id", "");
  peaks.started = peak_bytes(host.pid());
  invoke("enable_cloud_sync",
         {{"projectId", project}, {"serverUrl", cloud.url()}, {"token", FakeCloudServer::kToken}, {"cloudProjectId", "c1"}});
  EXPECT_TRUE(eventually(
      [&] { return invoke("get_sync_status", {{"projectId", project}}).value("message", "").find("refused") != std::string::npos; },
      std::chrono::seconds(60)));
  EXPECT_EQ(invoke("get_sync_status", {{"projectId", project}}).value("message", ""),
            "6 pulled events refused, the latest e6: model is longer than 255 characters");
  peaks.pulled = peak_bytes(host.pid());
  const json tasks = invoke("list_tasks", {{"projectId", project}});
  EXPECT_EQ(tasks.size(), 1u);
  const json stored = invoke("get_task", {{"projectId", project}, {"taskId", task}});
  EXPECT_TRUE(stored.at("assignee").is_null());
  EXPECT_TRUE(stored.at("codeRefs").empty());
  EXPECT_LT(stored.dump().size(), 2'000u);
  peaks.read = peak_bytes(host.pid());
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(std::chrono::seconds(20)), 0) << host.err();
  return peaks;
}

TEST(PulledMemory, AHostPeaksNoHigherForWiderFieldsThanTheirReplyTakes) {
  constexpr std::size_t kMb = 1024 * 1024;
  const Peaks narrow = pull_wide_fields(2 * kMb);
  const Peaks wide = pull_wide_fields(20 * kMb);
  // Six fields of 18 MB more: the reply that brings them is that much longer.
  const std::size_t more_reply = 6 * 18 * kMb;
  const auto mb = [&](std::size_t bytes) { return std::to_string(bytes / kMb) + " MB"; };
  std::cout << "peak with fields of 2 MB: started " << mb(narrow.started) << ", pulled " << mb(narrow.pulled)
            << ", read " << mb(narrow.read) << "; of 20 MB: started " << mb(wide.started) << ", pulled "
            << mb(wide.pulled) << ", read " << mb(wide.read) << "\n";
  // The reads of the page after the pull take no more than they did.
  EXPECT_LE(wide.read, wide.pulled + 8 * kMb);
  EXPECT_LE(narrow.read, narrow.pulled + 8 * kMb);
  // What the wider fields add to the peak is what receiving their reply takes (its
  // text, what it is read into, the events taken from it), not what storing or
  // showing them would.
  EXPECT_LE(wide.pulled, narrow.pulled + 3 * more_reply);
}

}  // namespace
}  // namespace corvanite
