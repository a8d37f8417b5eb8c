// The dispatcher's treatment of a call: name matching, argument reading by kind with
// the exact error texts, handler results and failures, all through the back end's
// entry point as a host calls it.
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app_test_support.h"
#include "model/page_events.h"
#include "support/held_data_dir.h"

namespace corvanite {
namespace {

using nlohmann::json;
using testing_support::Answer;
using testing_support::call;
using testing_support::RecordingTable;

// One call to a recorded command and the outcome it must have.
struct DispatchCase {
  std::string command;
  json args;
  // Either the arguments the handler must receive (as args_as_json shows them), or
  // the error text the call must be answered with (then the handler is not called).
  json received;
  // Empty means the call must succeed and received is compared; otherwise received stays null and
  // is not looked at.
  std::string error;
};

// The recorder is declared before the application because its table goes into the application's
// constructor, and so it also outlives the application.
class DispatcherTest : public ::testing::Test {
 protected:
  RecordingTable recording_;
  CorvaniteApp app_{testing::hold_data_dir(), recording_.table()};
};

// Numbers have two error wordings. "Invalid value" means an integer outside the range: 70000 and
// -1 for u16, or 2^63 for i64, which still fits an unsigned 64-bit integer. "Invalid type" means
// another kind of value: 24.0 is refused although it is whole, and 2^64 fits no 64-bit integer, so
// the parser makes it floating point and it is reported as 18446744073709552000.0. The lowest i64
// is written as -9223372036854775807LL - 1 because its digits without the sign do not fit a signed
// literal.
TEST_F(DispatcherTest, ReadsArgumentsByKindWithExactErrors) {
  // Used both as a whole argument object that is null and as the recorded form of an optional
  // argument that was absent or null.
  const json kNull = nullptr;
  // The JSON library reads a braced list as an object when each element is a pair starting with
  // text, and as an array otherwise. So {{"projectId", "p"}} is an object with one key, while
  // {"p", "t"} is the array of arguments the handler received, in declared order and without their
  // keys.
  const std::vector<DispatchCase> cases = {
      // names: exact and case-sensitive, the name kept as it came
      {"get_Task", json::object(), {}, "Command get_Task not found"},
      {"get_task ", json::object(), {}, "Command get_task  not found"},
      {"", json::object(), {}, "Command  not found"},
      // required keys: the first missing in declared order is reported
      {"get_task", {{"projectId", "p"}}, {},
       "invalid args `taskId` for command `get_task`: command get_task missing required key taskId"},
      {"get_task", json::object(), {},
       "invalid args `projectId` for command `get_task`: command get_task missing required key projectId"},
      {"get_task", {{"projectId", nullptr}, {"taskId", "t"}}, {},
       "invalid args `projectId` for command `get_task`: invalid type: null, expected a string"},
      // keys a command does not declare are ignored; a non-object reads as no keys
      {"get_task", {{"projectId", "p"}, {"taskId", "t"}, {"extra", {1, 2}}}, {"p", "t"}, ""},
      {"session_input", {{"taskId", "t"}, {"data", "ls\n"}, {"projectId", "p"}}, {"t", "ls\n"}, ""},
      {"list_projects", json::object(), json::array(), ""},
      {"list_projects", kNull, json::array(), ""},
      {"get_anthropic_api_key", json::array(), json::array(), ""},
      {"get_task", kNull, {},
       "invalid args `projectId` for command `get_task`: command get_task missing required key projectId"},
      // a raw byte body instead of a JSON object
      {"get_task", json::binary({1, 2, 3}), {},
       "invalid args `projectId` for command `get_task`: command get_task expected a value for key projectId "
       "but the IPC call used a bytes payload"},
      // optional text: absent and null alike; any other type is an error
      {"create_task", {{"projectId", "p"}, {"title", "T"}}, {"p", "T", kNull}, ""},
      {"create_task", {{"projectId", "p"}, {"title", "T"}, {"parentId", nullptr}}, {"p", "T", kNull}, ""},
      {"create_task", {{"projectId", "p"}, {"title", "T"}, {"parentId", "q"}}, {"p", "T", "q"}, ""},
      {"set_assignee", {{"projectId", "p"}, {"taskId", "t"}, {"assignee", 5}}, {},
       "invalid args `assignee` for command `set_assignee`: invalid type: integer `5`, expected a string"},
      {"set_assignee", {{"projectId", "p"}, {"taskId", "t"}, {"assignee", {"x"}}}, {},
       "invalid args `assignee` for command `set_assignee`: invalid type: sequence, expected a string"},
      {"set_assignee", {{"projectId", "p"}, {"taskId", "t"}, {"assignee", {{"a", 1}}}}, {},
       "invalid args `assignee` for command `set_assignee`: invalid type: map, expected a string"},
      // "app" is a plain text argument of set_terminal_app
      {"set_terminal_app", {{"projectId", "p"}, {"app", "kitty"}}, {"p", "kitty"}, ""},
      // flags
      {"start_task", {{"projectId", "p"}, {"taskId", "t"}, {"plan", true}}, {"p", "t", true}, ""},
      {"start_task", {{"projectId", "p"}, {"taskId", "t"}}, {},
       "invalid args `plan` for command `start_task`: command start_task missing required key plan"},
      {"start_task", {{"projectId", "p"}, {"taskId", "t"}, {"plan", nullptr}}, {},
       "invalid args `plan` for command `start_task`: invalid type: null, expected a boolean"},
      {"resolve_tool_approval", {{"requestId", "t:1"}, {"decision", "allow"}}, {"t:1", "allow", kNull, kNull}, ""},
      {"resolve_tool_approval", {{"requestId", "t:1"}, {"decision", "allow"}, {"rule", true}, {"auto", nullptr}},
       {"t:1", "allow", true, kNull}, ""},
      {"resolve_tool_approval", {{"requestId", "t:1"}, {"decision", "allow"}, {"rule", "yes"}}, {},
       "invalid args `rule` for command `resolve_tool_approval`: invalid type: string \"yes\", expected a boolean"},
      // unsigned 16-bit
      {"session_resize", {{"taskId", "t"}, {"rows", 24}, {"cols", 65535}}, {"t", 24, 65535}, ""},
      {"session_resize", {{"taskId", "t"}, {"rows", 70000}, {"cols", 80}}, {},
       "invalid args `rows` for command `session_resize`: invalid value: integer `70000`, expected u16"},
      {"session_resize", {{"taskId", "t"}, {"rows", -1}, {"cols", 80}}, {},
       "invalid args `rows` for command `session_resize`: invalid value: integer `-1`, expected u16"},
      {"session_resize", {{"taskId", "t"}, {"rows", 24.0}, {"cols", 80}}, {},
       "invalid args `rows` for command `session_resize`: invalid type: floating point `24.0`, expected u16"},
      // signed 64-bit
      {"import_github_issue", {{"projectId", "p"}, {"number", 12}}, {"p", 12}, ""},
      {"import_github_issue", {{"projectId", "p"}, {"number", -9223372036854775807LL - 1}},
       {"p", -9223372036854775807LL - 1}, ""},
      {"import_github_issue", {{"projectId", "p"}, {"number", 12.5}}, {},
       "invalid args `number` for command `import_github_issue`: invalid type: floating point `12.5`, expected i64"},
      {"import_github_issue", {{"projectId", "p"}, {"number", 9223372036854775808ULL}}, {},
       "invalid args `number` for command `import_github_issue`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"import_github_issue", {{"projectId", "p"}, {"number", json::parse("18446744073709551616")}}, {},
       "invalid args `number` for command `import_github_issue`: invalid type: floating point "
       "`18446744073709552000.0`, expected i64"},
      {"import_github_issue", {{"projectId", "p"}, {"number", -2.5}}, {},
       "invalid args `number` for command `import_github_issue`: invalid type: floating point `-2.5`, expected i64"},
      {"import_github_issue", {{"projectId", "p"}, {"number", 1e-7}}, {},
       "invalid args `number` for command `import_github_issue`: invalid type: floating point `0.0000001`, "
       "expected i64"},
      {"import_github_issue", {{"projectId", "p"}, {"number", "12"}}, {},
       "invalid args `number` for command `import_github_issue`: invalid type: string \"12\", expected i64"},
      // optional unsigned 8-bit and 32-bit
      {"set_auto_accept_threshold", {{"projectId", "p"}, {"threshold", nullptr}}, {"p", kNull}, ""},
      {"set_auto_accept_threshold", {{"projectId", "p"}}, {"p", kNull}, ""},
      {"set_auto_accept_threshold", {{"projectId", "p"}, {"threshold", 255}}, {"p", 255}, ""},
      {"set_auto_accept_threshold", {{"projectId", "p"}, {"threshold", 300}}, {},
       "invalid args `threshold` for command `set_auto_accept_threshold`: invalid value: integer `300`, expected u8"},
      {"add_review_comment", {{"projectId", "p"}, {"taskId", "t"}, {"body", "b"}, {"line", 4294967295U}},
       {"p", "t", "b", kNull, 4294967295U}, ""},
      {"add_review_comment", {{"projectId", "p"}, {"taskId", "t"}, {"body", "b"}, {"line", 4294967296ULL}}, {},
       "invalid args `line` for command `add_review_comment`: invalid value: integer `4294967296`, expected u32"},
      // list of text
      {"create_project", {{"name", "N"}, {"key", "K"}, {"repoPaths", {"/a", "/b"}}}, {"N", "K", {"/a", "/b"}}, ""},
      {"create_project", {{"name", "N"}, {"key", "K"}, {"repoPaths", "/a"}}, {},
       "invalid args `repoPaths` for command `create_project`: invalid type: string \"/a\", expected a sequence"},
      {"create_project", {{"name", "N"}, {"key", "K"}, {"repoPaths", {"/a", 1}}}, {},
       "invalid args `repoPaths` for command `create_project`: invalid type: integer `1`, expected a string"},
      // model values, read by the model's value readers
      {"change_state", {{"projectId", "p"}, {"taskId", "t"}, {"newState", "in_progress"}}, {"p", "t", "in_progress"},
       ""},
      {"change_state", {{"projectId", "p"}, {"taskId", "t"}, {"newState", {{"done", nullptr}}}}, {"p", "t", "done"}, ""},
      {"change_state", {{"projectId", "p"}, {"taskId", "t"}, {"newState", "Done"}}, {},
       "invalid args `newState` for command `change_state`: unknown variant `Done`, expected one of `backlog`, "
       "`todo`, `planning`, `in_progress`, `in_review`, `changes_requested`, `needs_attention`, `done`, `canceled`"},
      {"change_state", {{"projectId", "p"}, {"taskId", "t"}, {"newState", nullptr}}, {},
       "invalid args `newState` for command `change_state`: invalid type: null, expected string or map"},
      {"set_priority", {{"projectId", "p"}, {"taskId", "t"}, {"priority", {{"low", nullptr}, {"high", nullptr}}}}, {},
       "invalid args `priority` for command `set_priority`: invalid value: map, expected map with a single key"},
      {"set_priority", {{"projectId", "p"}, {"taskId", "t"}, {"priority", {{"low", json::object()}}}}, {},
       "invalid args `priority` for command `set_priority`: invalid type: map, expected unit"},
      {"add_code_ref", {{"projectId", "p"}, {"taskId", "t"}, {"codeRef", {{"repo", "r"}, {"path", "a.cc"},
        {"symbol", nullptr}, {"authoredSha", nullptr}, {"lineHint", 3}}}}, {"p", "t", {{"repo", "r"}, {"path", "a.cc"},
        {"symbol", nullptr}, {"authoredSha", nullptr}, {"lineHint", 3}}}, ""},
      {"add_code_ref", {{"projectId", "p"}, {"taskId", "t"}, {"codeRef", "x"}}, {},
       "invalid args `codeRef` for command `add_code_ref`: invalid type: string \"x\", expected struct CodeRef"},
      // a JSON value: null is a value, absence is not
      {"describe_tool_call", {{"toolName", "Bash"}, {"toolInput", nullptr}, {"cwd", "/w"}}, {"Bash", kNull, "/w"}, ""},
      {"describe_tool_call", {{"toolName", "Bash"}, {"toolInput", {{"command", "ls"}}}, {"cwd", "/w"}},
       {"Bash", {{"command", "ls"}}, "/w"}, ""},
      {"describe_tool_call", {{"toolName", "Bash"}, {"cwd", "/w"}}, {},
       "invalid args `toolInput` for command `describe_tool_call`: command describe_tool_call missing required "
       "key toolInput"},
  };

  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    // The recorder gathers the calls of all rows, so each row is judged by how far the count
    // grows: by one for a call that is handled, by nothing for one that is refused.
    const std::size_t calls_before = recording_.calls().size();
    const Answer answer = call(app_, c.command, c.args);
    // Taken after the answer is in, so a handler that was going to run has already been recorded.
    const auto calls = recording_.calls();
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << answer.value;
      EXPECT_EQ(answer.value, "handled");
      // Must hold before back() is used below, since back() on an empty list is undefined.
      ASSERT_EQ(calls.size(), calls_before + 1);
      EXPECT_EQ(calls.back().command, c.command);
      EXPECT_EQ(calls.back().args, c.received);
    } else {
      EXPECT_FALSE(answer.ok);
      // The whole text is compared, not a part of it, so a change to the wording of an argument
      // error has to be made in the table too.
      EXPECT_EQ(answer.value, json(c.error));
      EXPECT_EQ(calls.size(), calls_before) << "the handler must not run";
    }
  }
}

// A well-typed value of each kind, to call any command with a complete argument object.
json sample_value(ArgKind kind) {
  // There is no default case, so a compiler can warn when a new kind is added without a sample;
  // such a kind falls through to the null at the end, which is a value only for the kinds that
  // accept null.
  switch (kind) {
    case ArgKind::Text: case ArgKind::OptionalText: return "v";
    case ArgKind::Flag: case ArgKind::OptionalFlag: return true;
    // 7 lies within the range of each integer kind here, down to the 8-bit one, so one value
    // serves them all.
    case ArgKind::U16: case ArgKind::OptionalU8: case ArgKind::OptionalU32: case ArgKind::I64: return 7;
    // The braces make this an array holding one text, not the text itself.
    case ArgKind::TextList: return {"v"};
    case ArgKind::CodeRef:
      return {{"repo", "r"}, {"path", "src/a.cc"}, {"symbol", nullptr}, {"authoredSha", nullptr}, {"lineHint", nullptr}};
    case ArgKind::Priority: return "high";
    case ArgKind::TaskState: return "todo";
    // A single pair starting with text, so the braces make the object {"k":1}, not an array.
    case ArgKind::JsonValue: return {{"k", 1}};
  }
  return nullptr;
}

TEST_F(DispatcherTest, EveryCommandWithCompleteArgumentsReachesItsHandler) {
  // Walks the declared signatures instead of a list kept here, so a new command is covered without
  // touching this test, as long as its argument kinds have samples.
  for (const CommandSignature& spec : command_signatures()) {
    SCOPED_TRACE(std::string(spec.name));
    json args = json::object();
    // Optional arguments are filled in as well, so each handler gets a value for everything it
    // declares.
    for (const ArgSignature& arg : spec.args()) args[std::string(arg.key)] = sample_value(arg.kind);
    const Answer answer = call(app_, std::string(spec.name), args);
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(recording_.calls().back().command, spec.name);
  }
}

// Binds one handler for each way a handler can end (a value, no value, an error, an exception) and
// checks the reply each turns into.
TEST(DispatcherResults, HandlerResultsAndFailuresBecomeTheReply) {
  CommandTable table;
  // The task id picks the ending. Errors and exceptions both give a failed reply holding only
  // their text: the "throws" row expects "disk on fire", just what the exception carries.
  table.bind("get_task", [](AppState&, std::string project, std::string task) -> Result<json> {
    if (task == "missing") return std::unexpected(Error::task_not_found(task));
    if (task == "plain") return std::unexpected(Error::other("session already running"));
    if (task == "throws") throw std::runtime_error("disk on fire");
    return json{{"project", project}, {"task", task}};
  });
  // An empty optional is a success whose value is null, not a failure.
  table.bind("session_output", [](AppState&, std::string task) -> std::optional<std::string> {
    if (task == "none") return std::nullopt;
    return "output of " + task;
  });
  // Text may be taken by const reference or by rvalue reference as well as by value, and a result
  // without a value is answered with null.
  table.bind("session_input", [](AppState&, const std::string&, std::string&&) -> Result<void> { return {}; });
  // The state can be asked for as a shared pointer too. The -1 shows whether it was given: the row
  // sends 21 and expects 42, which comes out only with a state that is not null.
  table.bind("import_github_issue", [](std::shared_ptr<AppState> state, std::string, std::int64_t number) {
    return state != nullptr ? number * 2 : -1;
  });
  // A handler's error may be a bare string in place of an Error; its text becomes the reply
  // unchanged.
  table.bind("set_title", [](AppState&, std::string, std::string, std::string) -> std::expected<int, std::string> {
    return std::unexpected(std::string("refused"));
  });
  // Bypasses the typed binding and throws something that is not a std::exception. Such a value
  // carries no text, so the reply names the command instead: "command list_projects failed".
  table.set_handler("list_projects", [](CommandCall&) -> CommandOutcome { throw 42; });
  CorvaniteApp app(testing::hold_data_dir(), std::move(table));

  // value holds the result when ok is true and the error text when it is false, since both arrive
  // in the same field of the answer.
  struct Row {
    std::string command;
    json args;
    bool ok;
    json value;
  };
  const std::vector<Row> rows = {
      {"get_task", {{"projectId", "p"}, {"taskId", "t"}}, true, {{"project", "p"}, {"task", "t"}}},
      {"get_task", {{"projectId", "p"}, {"taskId", "missing"}}, false, "task not found: missing"},
      {"get_task", {{"projectId", "p"}, {"taskId", "plain"}}, false, "session already running"},
      {"get_task", {{"projectId", "p"}, {"taskId", "throws"}}, false, "disk on fire"},
      {"session_output", {{"taskId", "none"}}, true, nullptr},
      {"session_output", {{"taskId", "t"}}, true, "output of t"},
      {"session_input", {{"taskId", "t"}, {"data", "x"}}, true, nullptr},
      {"import_github_issue", {{"projectId", "p"}, {"number", 21}}, true, 42},
      {"set_title", {{"projectId", "p"}, {"taskId", "t"}, {"title", "x"}}, false, "refused"},
      {"list_projects", json::object(), false, "command list_projects failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command + " " + row.args.dump());
    const Answer answer = call(app, row.command, row.args);
    EXPECT_EQ(answer.ok, row.ok);
    EXPECT_EQ(answer.value, row.value);
  }
}

// The handler asks for both injected values and uses them: the state is kept for comparison, and
// the handle emits an event that must arrive at the host.
TEST(DispatcherResults, InjectedHandleAndStateReachTheHandler) {
  CommandTable table;
  std::shared_ptr<AppState> seen_state;
  table.bind("start_task", [&](AppHandle app, std::shared_ptr<AppState> state, std::string, std::string task, bool) {
    seen_state = state;
    emit_session_output(app, task, "hello");
  });
  CorvaniteApp app(testing::hold_data_dir(), std::move(table));
  testing_support::RecordingHost host;
  // The host is handed over before the call, so that the event the handler emits has somewhere to
  // go.
  app.setup(host);

  const Answer answer = call(app, "start_task", {{"projectId", "p"}, {"taskId", "t"}, {"plan", false}});
  EXPECT_TRUE(answer.ok);
  // A handler that returns nothing is answered with null.
  EXPECT_EQ(answer.value, nullptr);
  // Compares pointers: the handler must get the application's own state object, not a copy with
  // equal contents.
  EXPECT_EQ(seen_state, app.state());
  // Stops here if the count is wrong, because the next line reads the first event.
  ASSERT_EQ(host.events().size(), 1u);
  EXPECT_EQ(host.events()[0].name, "session://output");
}

// Each death check runs its statement in a child process and matches the message on that process's
// error output. The table in this process therefore stays empty, which is why get_task can be
// bound twice.
TEST(DispatcherWiring, AHandlerThatDoesNotTakeTheDeclaredArgumentsStopsTheProgram) {
  CommandTable table;
  // One text is taken where two are declared.
  EXPECT_DEATH(table.bind("get_task", [](AppState&, std::string) {}),
               "the handler of get_task does not take its declared arguments");
  // Both declared texts are taken, but leaving out the state counts as a mismatch for this command
  // too.
  EXPECT_DEATH(table.bind("get_task", [](std::string, std::string) {}),
               "the handler of get_task does not take its declared arguments");
  // The row count is a required 16-bit number; an optional 32-bit parameter is refused at binding,
  // although it could hold every such value.
  EXPECT_DEATH(table.bind("session_resize", [](AppState&, std::string, std::optional<std::uint32_t>, std::uint16_t) {}),
               "the handler of session_resize does not take its declared arguments");
  // The name is one letter away from get_task. It is refused when the handler is set, so a
  // misspelt command shows at start and not at its first call.
  EXPECT_DEATH(table.set_handler("get_tasks", {}), "no such command: get_tasks");
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// Looks at the reply as raw text, because parsing it into nlohmann::json would sort the keys and
// hide the order they were written in.
TEST(DispatcherResults, RecordsKeepTheirDeclaredKeyOrder) {
  CorvaniteApp app(testing::hold_data_dir(), make_command_table());
  std::string text;
  // The text is read straight after dispatch with no waiting, so this relies on the command being
  // answered before dispatch returns.
  app.dispatch("get_sandbox_availability", nlohmann::json::object(),
               [&](bool, std::string json) { text = std::move(json); });
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(text.rfind(R"({"sandboxRuntime":)", 0), 0u) << text;
}

}  // namespace
}  // namespace corvanite

namespace corvanite {
namespace {

// What both hosts hand the page: the envelope made in a reply's own buffer (the form
// for a large reply the host gives up) is byte for byte the copied one, whether or not
// that buffer had room to spare.
TEST(ReplyEnvelope, BothFormsWriteTheSameBytes) {
  for (const bool ok : {true, false}) {
    // The last reply, 5000 sevens, is a valid JSON number and stands for a large reply; the first
    // two are short enough to sit inside the string object itself in common libraries.
    for (std::string reply : {std::string("[]"), std::string(R"("task not found: x")"), std::string(5000, '7')}) {
      // The view selects the copying form, which leaves reply unchanged for the two copies made
      // from it below.
      const std::string copied = command_reply_envelope(ok, std::string_view(reply));
      // The expected bytes are spelled out here, so the two forms cannot pass by agreeing on the
      // same wrong text.
      EXPECT_EQ(copied, (ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + reply + "}");
      std::string roomy = reply;
      // The envelope adds 20 bytes to a good reply and 21 to a failed one. For "[]" this reserves
      // 2 * 2 + 64 = 68 bytes where at most 23 are needed, so the envelope fits without a new
      // allocation.
      roomy.reserve(reply.size() * 2 + 64);
      // Moving selects the form that takes over the buffer; roomy is not read again afterwards.
      EXPECT_EQ(command_reply_envelope(ok, std::move(roomy)), copied);
      std::string tight = reply;
      // Asks for a buffer with no spare room, so that for the 5000-byte reply the added bytes
      // normally force it to grow. The request is not binding on the library, but the result must
      // be the same either way.
      tight.shrink_to_fit();
      EXPECT_EQ(command_reply_envelope(ok, std::move(tight)), copied);
    }
  }
}

}  // namespace
}  // namespace corvanite
