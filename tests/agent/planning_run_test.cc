// The planning run's command line and how its streamed output becomes the fragments
// shown and the answer stored.
#include "agent/planning_run.h"
#include "agent/stream_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/agent_tool_access.h"

namespace corvanite {
namespace {

using json = nlohmann::json;
using ::testing::ElementsAre;

// The prompt "hi" must be absent from the words. Each folder gets an `--add-dir` of its own, and
// the session option comes last.
TEST(PlanningRunWords, CarryModelFoldersToolsAndTheSessionButNotThePrompt) {
  PlanningRun run{.session_id = "S", .add_dirs = {"/r/lib", "/r/docs"}, .prompt = "hi", .resume = false,
                  .mcp_url = "http://127.0.0.1:9/mcp", .token = "T", .model = "m1"};
  EXPECT_THAT(planning_run_words(run, "/d/launch/f/mcp-config.json"),
              ElementsAre("--print", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                          "--model", "m1", "--add-dir", "/r/lib", "--add-dir", "/r/docs", "--mcp-config",
                          "/d/launch/f/mcp-config.json", "--allowedTools", "mcp__corvanite",
                          "Read", "Glob", "Grep", "--disallowedTools", "Bash", "Edit", "Write", "MultiEdit",
                          "NotebookEdit", "--session-id", "S"));

  // Assigning a whole new value also resets the folders, the model and the URL to their defaults.
  // The allowed tools vanish with the configuration, but the disallowed ones stay: the ban on
  // editing does not depend on MCP access.
  run = {.session_id = "S", .prompt = "", .resume = true, .token = "T"};  // no configuration: no MCP words
  EXPECT_THAT(planning_run_words(run, std::nullopt),
              ElementsAre("--print", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                          "--disallowedTools", "Bash", "Edit", "Write", "MultiEdit", "NotebookEdit", "--resume",
                          "S"));
}

// If a line has an `event`, that object is judged and the outer type is ignored; otherwise the
// line itself is. Text of another type, a delta without text, and a line that is not an object
// give nothing instead of throwing.
TEST(ParseStreamDelta, FindsTheTextOfADeltaBareOrWrapped) {
  const struct {
    json line;
    std::optional<std::string> fragment;
  } cases[] = {
      {{{"type", "stream_event"}, {"event", {{"type", "content_block_delta"}, {"delta", {{"text", "x"}}}}}}, "x"},
      {{{"type", "anything"}, {"event", {{"type", "content_block_delta"}, {"delta", {{"text", "x"}}}}}}, "x"},
      {{{"type", "content_block_delta"}, {"delta", {{"type", "text_delta"}, {"text", "x"}}}}, "x"},
      {{{"type", "content_block_delta"}, {"delta", {{"text", 5}}}}, std::nullopt},
      {{{"type", "content_block_delta"}, {"delta", {{"partial_json", "{"}}}}, std::nullopt},
      {{{"type", "content_block_start"}, {"delta", {{"text", "x"}}}}, std::nullopt},
      // a wrapped event decides alone, even when the line itself looks like a delta
      {{{"type", "content_block_delta"}, {"delta", {{"text", "x"}}}, {"event", {{"type", "ping"}}}}, std::nullopt},
      {json::array({1}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_stream_delta(c.line), c.fragment) << c.line.dump();
}

std::string delta(const std::string& text) {
  return json{{"type", "stream_event"}, {"event", {{"type", "content_block_delta"}, {"delta", {{"text", text}}}}}}
      .dump();
}

// `fragments` is what the user would see while the agent writes, and `final_text` is what is kept
// at the end. The two may differ.
struct ReplyCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> fragments;
  std::string final_text;
};

// A result line overrides the fragments wherever it stands, even when it is empty: with "Hel", a
// result and then "lo", both fragments are still shown but the result is the answer. A result line
// that carries no text does not count, and the joined fragments are used.
TEST(PlanningReply, StreamsFragmentsAndPrefersTheResultText) {
  const ReplyCase cases[] = {
      {"fragments only", {delta("Hel"), delta("lo")}, {"Hel", "lo"}, "Hello"},
      {"a result wins", {delta("Hel"), R"({"type":"result","result":"  R\n"})", delta("lo")}, {"Hel", "lo"}, "  R\n"},
      {"an empty result wins", {delta("x"), R"({"type":"result","result":""})"}, {"x"}, ""},
      {"the last result wins",
       {R"({"type":"result","result":"one"})", R"({"type":"result","result":"two"})"}, {}, "two"},
      {"a result without text", {delta("x"), R"({"type":"result","subtype":"error"})"}, {"x"}, "x"},
      {"noise is skipped", {"   ", "not json", "{\"type\":\"system\"}", "  " + delta("a") + "  "}, {"a"}, "a"},
      {"nothing", {}, {}, ""},
  };
  for (const auto& c : cases) {
    PlanningReply reply;
    std::vector<std::string> shown;
    for (const auto& line : c.lines) {
      // Lines that show nothing, such as results and noise, return no fragment but may still
      // change the final text.
      if (auto fragment = reply.add_line(line)) shown.push_back(*fragment);
    }
    EXPECT_EQ(shown, c.fragments) << c.name;
    EXPECT_EQ(reply.final_text(), c.final_text) << c.name;
  }
}

// A turn succeeds when the process succeeded and the result is not marked as an error. An error
// result's text is preferred to the process's own error, and a blank one is replaced by a fixed
// sentence. The exit code is passed through untouched, so a failed turn can still carry 0.
TEST(PlanningReply, ATurnFailsWithTheAgentOrWithAnErrorResult) {
  const AgentRunEnd exited{.success = true, .error = {}, .exit_code = 0};
  const AgentRunEnd failed{.success = false, .error = "stderr text", .exit_code = 1};
  const struct {
    const char* name;
    std::vector<std::string> lines;
    AgentRunEnd process;
    bool success;
    std::string error;
  } cases[] = {
      {"a plain answer", {R"({"type":"result","is_error":false,"result":"Plan."})"}, exited, true, ""},
      {"an error result", {R"({"type":"result","is_error":true,"result":"API Error: 400 no"})"}, failed, false,
       "API Error: 400 no"},
      {"an error result of an agent that exited 0", {R"({"type":"result","is_error":true,"result":"API Error"})"},
       exited, false, "API Error"},
      {"an error result without text", {R"({"type":"result","is_error":true,"result":" "})"}, exited, false,
       "the agent reported an error"},
      {"a failed agent without a result", {delta("Hal")}, failed, false, "stderr text"},
      {"a failed agent with a good result", {R"({"type":"result","is_error":false,"result":"x"})"}, failed, false,
       "stderr text"},
  };
  for (const auto& c : cases) {
    PlanningReply reply;
    for (const auto& line : c.lines) reply.add_line(line);
    const AgentRunEnd end = reply.run_end(c.process);
    EXPECT_EQ(end.success, c.success) << c.name;
    EXPECT_EQ(end.error, c.error) << c.name;
    EXPECT_EQ(end.exit_code, c.process.exit_code) << c.name;
  }
}

// Pieces break anywhere, so an unfinished line is held until its newline comes.
TEST(StreamLines, CutsPiecesIntoLinesWithoutTheirEnds) {
  std::vector<std::string> lines;
  StreamLines reader([&](std::string_view line) {
    lines.emplace_back(line);
    return line != "stop";
  });
  // "a\r\nb" gives "a" and holds "b"; "c\n\n" completes "bc" and then an empty line; "d" waits for
  // the newline in the next piece; "e" and "f" have none, so finish() hands over "ef".
  for (std::string_view piece : {"a\r\nb", "c\n\n", "d", "\ne", "f"}) reader.add(piece);
  reader.finish();
  EXPECT_THAT(lines, ElementsAre("a", "bc", "", "d", "ef"));

  lines.clear();
  StreamLines stopping([&](std::string_view line) {
    lines.emplace_back(line);
    return line != "stop";
  });
  // The callback returns false at "stop". "two" is complete in the same piece but is not
  // delivered, and finish() does not hand over the leftover "three" either.
  stopping.add("one\nstop\ntwo\nthree");
  stopping.finish();
  EXPECT_TRUE(stopping.stopped());
  EXPECT_THAT(lines, ElementsAre("one", "stop"));
}

TEST(StreamLines, HandOverHalfACharacterAsAReplacementCharacter) {
  std::vector<std::string> lines;
  StreamLines reader([&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  reader.add(R"({"text":"a\ud800b"})" "\n" R"({"text":"\ud83d\ude00"})" "\n");
  EXPECT_THAT(lines, ElementsAre(R"({"text":"a\ufffdb"})", R"({"text":"\ud83d\ude00"})"));
}

}  // namespace
}  // namespace corvanite
