// The tool catalogue per session kind, its exact JSON forms, and argument reading.
#include <gtest/gtest.h>

#include "mcp/mcp_shapes.h"
#include "mcp/tool_catalogue.h"

namespace corvanite::testing {
namespace {

// Checks what each session kind is offered, how a tool definition is serialised, and how required
// and optional arguments are read. This helper reduces a catalogue to its tool names in array
// order, so a comparison with a plain list fails on a moved tool as well as on a missing or extra
// one. The access checks ask about single names instead, including names that no catalogue lists.
// The argument checks are independent of both and call the typed reader directly.
std::vector<std::string> names(const nlohmann::json& tools) {
  std::vector<std::string> found;
  for (const auto& tool : tools) found.push_back(tool["name"]);
  return found;
}

TEST(ToolCatalogueTest, EachKindSeesItsToolsInCatalogueOrder) {
  EXPECT_EQ(names(tool_catalogue(SessionKind::Coding)),
            (std::vector<std::string>{"get_task", "list_subtasks", "add_comment", "update_status",
                                      "add_code_reference", "report_needs_attention", "create_subtask"}));
  EXPECT_EQ(names(tool_catalogue(SessionKind::Planning)),
            (std::vector<std::string>{"get_task", "list_subtasks", "list_tasks", "create_task", "update_task",
                                      "add_comment", "add_code_reference", "create_subtask", "set_title",
                                      "set_description", "set_priority", "set_initiative", "add_label",
                                      "remove_label", "remove_code_reference"}));
  // Planning lists 15 tools, and Coding adds two that Planning lacks, update_status and
  // report_needs_attention, which makes 17. Only the size is compared here, so a swapped tool
  // would not show.
  EXPECT_EQ(tool_catalogue(SessionKind::Full).size(), 17u);
}

// Tools are picked by position in the Full catalogue, so inserting one near the front shifts the
// indexes used below.
TEST(ToolCatalogueTest, DefinitionsAreWrittenWithSortedKeys) {
  const auto tools = tool_catalogue(SessionKind::Full);
  EXPECT_EQ(tools[2]["inputSchema"].dump(), R"({"properties":{},"type":"object"})");
  // With no mandatory argument the key is left out, not written as an empty array.
  EXPECT_FALSE(tools[0]["inputSchema"].contains("required"));
  EXPECT_EQ(tools[7].dump(),
            R"({"description":"Record that this task relates to a location in the code, so it can be found by code area later.",)"
            R"("inputSchema":{"properties":{"path":{"description":"Repo-relative file path.","type":"string"},)"
            R"("repo":{"type":"string"},"symbol":{"description":"Optional symbol (function/class) within the file.","type":"string"}},)"
            R"("required":["repo","path"],"type":"object"},"name":"add_code_reference"})");
  EXPECT_EQ(tools[12]["inputSchema"]["properties"]["priority"].dump(),
            R"({"enum":["none","low","medium","high","urgent"],"type":"string"})");
  // The descriptions use em dashes.
  EXPECT_NE(tools[1]["description"].get<std::string>().find("\u2014 you cannot start them"), std::string::npos);
}

TEST(ToolCatalogueTest, ToolAccessByKind) {
  // Full accepts even an unknown name, so a true result does not prove that the tool exists.
  EXPECT_TRUE(tool_allowed(SessionKind::Full, "not_a_tool"));
  EXPECT_FALSE(tool_allowed(SessionKind::Coding, "not_a_tool"));
  EXPECT_FALSE(tool_allowed(SessionKind::Coding, "Get_Task"));
  EXPECT_FALSE(tool_allowed(SessionKind::Coding, "set_title"));
  EXPECT_FALSE(tool_allowed(SessionKind::Planning, "report_needs_attention"));
  EXPECT_TRUE(tool_allowed(SessionKind::Planning, "remove_code_reference"));
}

TEST(ToolCatalogueTest, RequiredStringArguments) {
  // An empty string counts as present; only a missing or non-string title is refused.
  EXPECT_EQ(read_arguments<TitleArgument>({{"title", ""}}).value().title, "");
  for (const nlohmann::json& arguments :
       {nlohmann::json({{"title", 5}}), nlohmann::json({{"title", nullptr}}), nlohmann::json::object(),
        nlohmann::json::array({"title"}), nlohmann::json("title")}) {
    auto read = read_arguments<TitleArgument>(arguments);
    // Stops the test here on an unexpected success, because error() may only be called when the
    // read failed.
    ASSERT_FALSE(read) << arguments.dump();
    EXPECT_EQ(read.error().message(), "missing required argument: title");
  }
  // An optional argument of another kind reads as absent.
  EXPECT_EQ(read_arguments<NewTaskArguments>({{"title", "t"}, {"description", 7}}).value().description, std::nullopt);
}

}  // namespace
}  // namespace corvanite::testing
