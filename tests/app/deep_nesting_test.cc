// Every place where JSON from outside enters the program, handed a value nested
// 100,000 levels deep (arrays, then objects), where a reader would otherwise take
// it in (an argument, an id, a member the reader skips): each refuses it with its
// reader's error before anything is built from it, and the whole application,
// behind its browser host and its MCP server, goes on answering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/agent_registration.h"
#include "agent/discovery.h"
#include "agent/planning_run.h"
#include "app/app.h"
#include "mcp/mcp_server_interface.h"
#include "platform/page_call.h"
#include "platform/serve/serve_host.h"
#include "store/transcripts.h"
#include "support/fake_gh.h"
#include "support/held_data_dir.h"
#include "support/scripted_http_server.h"
#include "support/test_environment.h"

namespace corvanite {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

constexpr int kDepth = 100'000;
constexpr const char* kServeToken = "deep-nesting-test";
constexpr const char* kTaskToken = "deep-nesting-task";
// Compared as text, so key order counts. The id is null because a request that does not parse has
// no id to echo.
constexpr const char* kParseError = R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})";

// [[[...]]] or {"a":{"a":...{}...}}, `depth` levels in all.
std::string nested(int depth, bool objects) {
  // The innermost pair is written whole, so the loop and the final append each add depth - 1
  // levels: depth 3 gives [[ then [] then ]], or {"a":{"a":{}}} for objects. The depth must be at
  // least 1, since depth - 1 is also the count of closing characters.
  std::string text;
  for (int i = 1; i < depth; ++i) text += objects ? R"({"a":)" : "[";
  text += objects ? "{}" : "[]";
  text.append(depth - 1, objects ? '}' : ']');
  return text;
}

// Left at its defaults, status 0 and an empty body, when no HTTP response came back at all.
struct Reply {
  int status = 0;
  std::string body;
};

// Runs the whole application in this process: the browser host's loop has its own thread, while
// the test thread plays the page and the agent, calling in over HTTP. Replies from outside
// services come from the scripted server and the fake gh.
class DeepNestingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_discovery_caches();  // find this test's fake gh
    // Both service addresses lead to the scripted server, so whatever a test last gave to
    // peer_.answer is what the Linear and rating commands read.
    env_.set("CORVANITE_LINEAR_API_URL", peer_.url() + "/graphql");
    env_.set("ANTHROPIC_BASE_URL", peer_.url());
    // Listening comes before the loop's thread starts, so host_.port() is settled by the time the
    // first command below connects to it.
    ASSERT_TRUE(host_.listen());
    main_thread_ = std::thread([this] { host_.run(); });

    project_id_ = command_value("create_project", {{"name", "Web"}, {"key", "WEB"}, {"repoPaths", json::array()}})
                      .at("id");
    const std::string task_id = command_value("create_task", {{"projectId", project_id_}, {"title", "t"}}).at("id");
    // The keys and the repository are stored up front so that the later searches and ratings get
    // as far as reading a reply, which is where the deep value waits for them.
    command_value("set_linear_api_key", {{"projectId", project_id_}, {"apiKey", "lin_key"}});
    command_value("set_github_repo", {{"projectId", project_id_}, {"repo", "acme/web"}});
    command_value("set_anthropic_api_key", {{"apiKey", "sk-test"}});
    // Ties the token that mcp() sends to the project and task just created.
    register_session_token(*app_.state()->mcp, kTaskToken, McpSession{project_id_, task_id, SessionKind::Coding});
  }

  // The loop must be asked to end before the join, or the join would wait forever; and the thread
  // must be joined before the members go, because destroying a joinable std::thread terminates the
  // program. The caches are emptied again so that the next test does not find this test's gh.
  void TearDown() override {
    host_.request_exit();
    main_thread_.join();
    reset_discovery_caches();
  }

  // A command call through the browser host, its body given as text.
  Reply invoke(const std::string& body) {
    httplib::Client client("127.0.0.1", host_.port());
    client.set_read_timeout(30, 0);
    auto result = client.Post("/api/invoke", {{"Authorization", std::string("Bearer ") + kServeToken}}, body,
                              "application/json");
    return result ? Reply{result->status, result->body} : Reply{};
  }
  // Only for shallow arguments: dump() recurses once per level, so deep values are spliced into
  // the text by hand instead.
  std::string command_text(const std::string& cmd, const json& args) {
    return json{{"cmd", cmd}, {"args", args}}.dump();
  }
  json command_value(const std::string& cmd, const json& args) {
    const Reply reply = invoke(command_text(cmd, args));
    const json answer = json::parse(reply.body, nullptr, false);
    EXPECT_EQ(answer.value("ok", false), true) << cmd << ": " << reply.body;
    return answer.is_object() ? answer.value("value", json()) : json();
  }
  // The error text of a command that must fail.
  std::string command_error(const std::string& cmd, const json& args) {
    const Reply reply = invoke(command_text(cmd, args));
    // With exceptions turned off, a body that is not JSON parses to a discarded value, for which
    // is_object() is false, so it lands in the "did not fail" branch with the body shown.
    const json answer = json::parse(reply.body, nullptr, false);
    return answer.is_object() && answer.value("ok", true) == false ? answer.value("error", "")
                                                                    : "did not fail: " + reply.body;
  }

  // A request to the MCP server with the task's token.
  std::string mcp(const std::string& path, const std::string& body) {
    // The port is asked for on each call, and a server that is not running yields a text of its
    // own, which a failed comparison then shows.
    const auto port = mcp_port(*app_.state()->mcp);
    if (!port) return "no MCP server";
    httplib::Client client("127.0.0.1", *port);
    client.set_read_timeout(30, 0);
    auto result = client.Post(path, {{"Authorization", std::string("Bearer ") + kTaskToken}}, body, "application/json");
    return result ? result->body : "no answer";
  }

  // Asks both ways in: the host must list exactly the one project made in SetUp, and the MCP
  // server must answer a ping word for word. A host that gave no answer leaves an empty body,
  // which does not parse to an object and so counts as false.
  bool still_answering() {
    const json listed = json::parse(invoke(command_text("list_projects", json::object())).body, nullptr, false);
    const std::string pong = mcp("/mcp", R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
    return listed.is_object() && listed.value("ok", false) && listed["value"].size() == 1 &&
           pong == R"({"id":7,"jsonrpc":"2.0","result":{}})";
  }

  // The order of these members matters: gh_ needs the folder of env_, and host_ refers to app_.
  // Destruction runs backwards, so the host goes before the application and the environment goes
  // last.
  testing::TestEnvironment env_;
  testing::FakeGh gh_{env_.bin_dir()};
  testing::ScriptedHttpServer peer_;  // Linear, the sync server and the rating API alike
  CorvaniteApp app_{testing::hold_data_dir(), make_command_table()};
  // Port 0 lets the system pick a free port, which invoke() reads back from the host.
  ServeHost host_{app_, ServeOptions{.port = 0, .token = kServeToken}};
  std::thread main_thread_;
  std::string project_id_;
};

// Each way in reduces its outcome to one text, be it a reply body, an error or a short
// description, so that a single substring check serves them all.
struct EntryPoint {
  const char* name;
  // Hands the deep text to the entry point; what came of it.
  std::function<std::string(const std::string& deep)> send;
  std::string expected;  // a part of the outcome
};

TEST_F(DeepNestingTest, EveryReaderRefusesAValueNestedTooDeepAndTheApplicationGoesOn) {
  const auto describe_call = [](const std::string& tool_input) {
    return R"({"cmd":"describe_tool_call","args":{"toolName":"Bash","cwd":"/","toolInput":)" + tool_input + "}}";
  };
  const EntryPoint entries[] = {
      {"a command argument through the browser host",
       [&](const std::string& deep) { return invoke(describe_call(deep)).body; },
       R"({"ok":false,"error":"the command call is not JSON: recursion limit exceeded at line 1 column )"},
      {"a command argument through the window's bridge",
       [&](const std::string& deep) { return read_page_call(describe_call(deep)).error(); },
       "the command call is not JSON: recursion limit exceeded"},
      {"the id of an MCP request",
       [&](const std::string& deep) { return mcp("/mcp", R"({"jsonrpc":"2.0","method":"ping","id":)" + deep + "}"); },
       kParseError},
      {"the arguments of an MCP tool call",
       [&](const std::string& deep) {
         // Two adjacent literals joined by the compiler; the deep value closes its own brackets,
         // and the three braces after it close arguments, params and the request.
         return mcp("/mcp", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_task",)"
                            R"("arguments":{"task_id":)" + deep + "}}}");
       },
       kParseError},
      {"the tool input of a PreToolUse hook",
       [&](const std::string& deep) {
         // Unlike the two MCP requests, a hook call is expected to be answered "ok" here, not with
         // a JSON-RPC error.
         return mcp("/hook", R"({"hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":)" + deep + "}");
       },
       "ok"},
      {"a Linear reply",
       [&](const std::string& deep) {
         peer_.answer(200, R"({"extra":)" + deep + "}");
         return command_error("search_linear_issues", {{"projectId", project_id_}, {"query", "x"}});
       },
       "Failed to parse response: error decoding response body"},
      {"gh's output",
       [&](const std::string& deep) {
         gh_.answer("issue-list", R"([{"extra":)" + deep + "}]");
         return command_error("search_github_issues", {{"projectId", project_id_}, {"query", "x"}});
       },
       "failed to parse gh issues: recursion limit exceeded at line 1 column "},
      {"a sync server reply",
       [&](const std::string& deep) {
         peer_.answer(200, R"([{"extra":)" + deep + "}]");
         return command_error("list_cloud_projects", {{"serverUrl", peer_.url()}, {"token", "t"}});
       },
       "error decoding response body"},
      {"the rating API's reply",
       [&](const std::string& deep) {
         // Here the deep value is the entire reply, not a member inside it.
         peer_.answer(200, deep);
         return command_error("describe_tool_call", {{"toolName", "Bash"}, {"toolInput", nullptr}, {"cwd", "/"}});
       },
       "the service's answer could not be read"},
      {"the rating the AI wrote",
       [&](const std::string& deep) {
         // The reply itself is shallow: dump() writes the rating as an escaped string, so the
         // nesting is met only when the text inside it is read as JSON. The command therefore
         // succeeds, with a null rating.
         const std::string rating = R"(Rated: {"rating": )" + deep + "}";
         peer_.answer(200, json{{"content", {{{"type", "text"}, {"text", rating}}}}}.dump());
         const json assessment = command_value("describe_tool_call", {{"toolName", "Bash"}, {"toolInput", nullptr},
                                                                      {"cwd", "/"}});
         // The default "missing" tells an absent rating key from one that is present and null.
         return "rating " + assessment.value("rating", json("missing")).dump();
       },
       "rating null"},
      {"a line of a planning agent's stream",
       [&](const std::string& deep) { return PlanningReply().add_line(deep) ? "a fragment" : "nothing shown"; },
       "nothing shown"},
      {"a line of an agent transcript",
       [&](const std::string& deep) { return parse_transcript_line(deep) ? "an entry" : "not an entry"; },
       "not an entry"},
      {"the agent's settings file",
       [&](const std::string& deep) {
         const auto settings = env_.home() / ".claude" / "settings.json";
         std::filesystem::create_directories(settings.parent_path());
         // The delimiter j is needed because the rule ends in )" and would close a plain raw
         // string. The stream is a temporary, destroyed at the end of this statement, so the file
         // is written and closed before it is read. The allow rule is well formed and comes before
         // the deep member; 0 rules shows that the file is refused whole, not read up to the
         // fault.
         std::ofstream(settings) << R"j({"permissions":{"allow":["Bash(ls:*)"],"deny":)j" << deep << "}}";
         return std::to_string(collect_permission_lists({}, {}).allow.size()) + " rules allowed";
       },
       "0 rules allowed"},
  };
  for (const bool objects : {false, true}) {
    const std::string deep = nested(kDepth, objects);
    for (const EntryPoint& entry : entries) {
      // A wrong outcome lets the loop go on to the next entry, but an application that no longer
      // answers ends the test, since the entries after it would fail for that reason alone.
      EXPECT_THAT(entry.send(deep), HasSubstr(entry.expected)) << entry.name << (objects ? " (objects)" : " (arrays)");
      ASSERT_TRUE(still_answering()) << "after " << entry.name;
    }
  }
}

}  // namespace
}  // namespace corvanite
