/*
 * Starts the program as a child process, learns its port from its standard output, and sends it
 * commands over HTTP with a shared token. call reports a missing answer as nullopt, and ok builds
 * on it by recording a test failure and returning the bare value. The shell methods use ok to type
 * into a task's session and then wait for marker texts in the session's output. The sandbox must
 * be placed before the host is constructed, since the child's environment is fixed when it starts.
 */
#include "support/served_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "support/eventually.h"
#include "support/sandbox_runtime.h"

namespace corvanite::testing {
namespace {

using json = nlohmann::json;

// Given to the host through its environment and sent in each request's Authorization header, so
// the two must agree.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kShellReady = "fake claude shell ready";
// The trailing space is part of the marker: the command's status follows it directly.
constexpr std::string_view kShellDone = "fake claude shell done ";

// Counts occurrences that do not overlap. The part must not be empty, or the search would never
// advance.
std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

}  // namespace

ServedHost::ServedHost(const std::filesystem::path& output, std::map<std::string, std::optional<std::string>> env) {
  env["CORVANITE_SERVE_TOKEN"] = std::string(kToken);
  std::filesystem::create_directories(output);
  process_ = std::make_unique<SpawnedProcess>(SpawnedProcess::Options{
      {CORVANITE_BINARY_DIR "/corvanite", "--serve", "--port", "0"}, std::move(env), output});
  const std::regex line(R"(running at http://127\.0\.0\.1:(\d+)/)");
  std::smatch match;
  // Declared outside the lambda because match holds iterators into the searched string and is read
  // after the wait.
  std::string out;
  EXPECT_TRUE(eventually([&] { return std::regex_search(out = process_->out(), match, line); }, kServedWait))
      << out << process_->err();
  // Port 0 on the command line lets the system choose a free port, so the real one comes from the
  // line printed. Without that line port_ stays 0.
  if (!match.empty()) port_ = std::stoi(match[1]);
}

std::optional<json> ServedHost::call(const std::string& command, const json& args, std::chrono::seconds wait) const {
  httplib::Client client("127.0.0.1", port_);
  // Limits the wait for the reply; connecting keeps the library's own limit.
  client.set_read_timeout(wait);
  const auto reply = client.Post("/api/invoke", {{"Authorization", "Bearer " + std::string(kToken)}},
                                 json{{"cmd", command}, {"args", args}}.dump(), "application/json");
  if (!reply || reply->status != 200) return std::nullopt;
  return json::parse(reply->body);
}

json ServedHost::ok(const std::string& command, const json& args) const {
  const auto reply = call(command, args);
  EXPECT_TRUE(reply && (*reply)["ok"] == true) << command << ": " << (reply ? reply->dump() : "no answer") << "\n"
                                               << process_->err();
  // The failure above does not stop the test, so a missing reply or value comes back as a JSON
  // null.
  return reply ? reply->value("value", json()) : json();
}

void ServedHost::stop() {
  process_->signal(SIGTERM);
  // Checks only that the process ended in time, not which status it ended with.
  EXPECT_TRUE(process_->wait(kServedWait)) << process_->err();
}

void ServedHost::kill() {
  process_->signal(SIGKILL);
  EXPECT_TRUE(process_->wait(kServedWait));
}

void ServedHost::start_shell_agent(const json& ids) const {
  json args = ids;
  args["plan"] = false;
  ok("start_task", args);
  const std::string task_id = ids["taskId"];
  ASSERT_TRUE(eventually([&] { return session_output(task_id).find(kShellReady) != std::string::npos; }, kServedWait))
      << session_output(task_id) << err();
}

std::string ServedHost::session_output(const std::string& task_id) const {
  // If the call failed, ok returns null and get throws, which ends the calling test.
  return ok("session_output", {{"taskId", task_id}}).get<std::string>();
}

void ServedHost::shell_agent_runs(const std::string& task_id, const std::string& command) const {
  // Counted before typing, so that earlier commands' markers do not end the wait: with 2 markers
  // now, it lasts until there are 3.
  const std::size_t done_before = count_of(session_output(task_id), kShellDone);
  ok("session_input", {{"taskId", task_id}, {"data", command + "\r"}});
  ASSERT_TRUE(eventually([&] { return count_of(session_output(task_id), kShellDone) > done_before; }, kServedWait))
      << session_output(task_id);
  // The status of this command: the last "done" line's.
  const std::string output = session_output(task_id);
  const std::size_t last = output.rfind(kShellDone);
  ASSERT_EQ(output.substr(last + kShellDone.size(), 1), "0") << command << "\n" << output;
}

void place_shell_agents_in_sandbox(TestEnvironment& env) {
  install_fake_program(env.bin_dir(), "claude");
  env.set("FAKE_CLAUDE_SHELL", "1");
  place_sandbox_runtime(env, env.home() / ".npm");
}

std::string create_sandboxed_project(const ServedHost& host, const std::filesystem::path& repository) {
  const std::string id = host.ok("create_project", {{"name", "App"}, {"key", "APP"}, {"repoPaths", {repository.string()}}})["id"];
  host.ok("set_sandbox_enabled", {{"projectId", id}, {"enabled", true}});
  return id;
}

}  // namespace corvanite::testing
