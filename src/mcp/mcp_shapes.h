// What an agent sends the MCP server, as records with their field descriptors: the
// JSON-RPC request, a tool call, the arguments of each tool, and a hook's body. Each
// is read through the model's reader with every field held to the bound of what it
// becomes (model/content_bounds.h) or, for a word of a fixed list, which a refusal
// repeats, to kKeywordBound. As the tools have always read them, an argument of
// another kind than a string reads as missing, and a refusal names the argument as
// the agent passed it. Plain values; read_arguments is pure and safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/content_bounds.h"
#include "model/json_fields.h"
#include "model/outside_reading.h"
#include "util/error.h"

namespace corvanite {

// The request: its id, which every answer repeats, its method and its parameters.
struct McpRequest {
  nlohmann::json id;  // null when missing
  std::optional<std::string> method;
  nlohmann::json params;  // null when missing
};

// The parameters of tools/call.
struct ToolCall {
  std::optional<std::string> name;
  nlohmann::json arguments = nlohmann::json::object();
};

// The comment that report_needs_attention leaves begins so; its reason is bounded so
// that the comment fits the bound of a comment.
inline constexpr std::string_view kNeedsAttentionPrefix = "Needs attention: ";

// The arguments of the tools, by what they name.
struct TaskIdArgument {  // get_task
  std::optional<std::string> task_id;
};
struct TitleArgument {  // set_title
  std::string title;
};
struct DescriptionArgument {  // set_description
  std::string description;
};
struct PriorityArgument {  // set_priority
  std::string priority;
};
struct InitiativeArgument {  // set_initiative
  std::string initiative;
};
struct LabelArgument {  // add_label, remove_label
  std::string label;
};
struct StatusArgument {  // update_status
  std::string status;
};
struct ReasonArgument {  // report_needs_attention
  std::string reason;
};
struct CommentArguments {  // add_comment
  std::string body;
  std::optional<std::string> kind;
};
struct NewTaskArguments {  // create_task, create_subtask
  std::string title;
  std::optional<std::string> description;
};
struct UpdateTaskArguments {  // update_task
  std::string task_id;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> priority;
};
struct CodeRefPlaceArguments {  // add_code_reference, remove_code_reference
  std::string repo;
  std::string path;
  std::optional<std::string> symbol;
};

// A hook's body: which hook fired, and for a tool's hooks the tool, its input (passed
// on to the approval centre as it is) and the agent's working folder.
struct HookBody {
  std::optional<std::string> hook_event_name;
  std::optional<std::string> tool_name;
  nlohmann::json tool_input;  // null when missing
  std::optional<std::string> cwd;
};

namespace json_detail {

template <auto M>
constexpr auto passed_value(std::string_view key, ValueBound bound) {
  return field_spec<M, FieldRule::Defaulted>(key, argument_bound(key, bound));
}

inline constexpr ContentBound kAttentionReasonBound{"reason", kCommentBound.max - kNeedsAttentionPrefix.size()};
static_assert(kStateReasonBound.max >= kCommentBound.max, "the reason is also the state's reason");

CORVANITE_ARGUMENT_SHAPE(McpRequest,
    passed_value<&McpRequest::id>("id", kRequestIdBound),
    optional_argument<&McpRequest::method>("method", kMethodBound),
    passed_value<&McpRequest::params>("params", kRequestParamsBound));
CORVANITE_ARGUMENT_SHAPE(ToolCall,
    optional_argument<&ToolCall::name>("name", kToolNameBound),
    passed_value<&ToolCall::arguments>("arguments", kToolArgumentsBound));

CORVANITE_ARGUMENT_SHAPE(TaskIdArgument,
    optional_argument<&TaskIdArgument::task_id>("task_id", kTaskIdArgBound));
CORVANITE_ARGUMENT_SHAPE(TitleArgument,
    required_argument<&TitleArgument::title>("title", kTitleBound));
CORVANITE_ARGUMENT_SHAPE(DescriptionArgument,
    required_argument<&DescriptionArgument::description>("description", kDescriptionBound));
CORVANITE_ARGUMENT_SHAPE(PriorityArgument,
    required_argument<&PriorityArgument::priority>("priority", kKeywordBound));
CORVANITE_ARGUMENT_SHAPE(InitiativeArgument,
    required_argument<&InitiativeArgument::initiative>("initiative", kInitiativeBound));
CORVANITE_ARGUMENT_SHAPE(LabelArgument,
    required_argument<&LabelArgument::label>("label", kLabelBound));
CORVANITE_ARGUMENT_SHAPE(StatusArgument,
    required_argument<&StatusArgument::status>("status", kKeywordBound));
CORVANITE_ARGUMENT_SHAPE(ReasonArgument,
    required_argument<&ReasonArgument::reason>("reason", kAttentionReasonBound));
CORVANITE_ARGUMENT_SHAPE(CommentArguments,
    required_argument<&CommentArguments::body>("body", kCommentBound),
    optional_argument<&CommentArguments::kind>("kind", kKeywordBound));
CORVANITE_ARGUMENT_SHAPE(NewTaskArguments,
    required_argument<&NewTaskArguments::title>("title", kTitleBound),
    optional_argument<&NewTaskArguments::description>("description", kDescriptionBound));
CORVANITE_ARGUMENT_SHAPE(UpdateTaskArguments,
    required_argument<&UpdateTaskArguments::task_id>("task_id", kTaskIdArgBound),
    optional_argument<&UpdateTaskArguments::title>("title", kTitleBound),
    optional_argument<&UpdateTaskArguments::description>("description", kDescriptionBound),
    optional_argument<&UpdateTaskArguments::priority>("priority", kKeywordBound));
CORVANITE_ARGUMENT_SHAPE(CodeRefPlaceArguments,
    required_argument<&CodeRefPlaceArguments::repo>("repo", kCodeRefRepoBound),
    required_argument<&CodeRefPlaceArguments::path>("path", kCodeRefPathBound),
    optional_argument<&CodeRefPlaceArguments::symbol>("symbol", kCodeRefSymbolBound));

CORVANITE_ARGUMENT_SHAPE(HookBody,
    optional_argument<&HookBody::hook_event_name>("hook_event_name", kHookNameBound),
    optional_argument<&HookBody::tool_name>("tool_name", kToolNameBound),
    passed_value<&HookBody::tool_input>("tool_input", kToolInputBound),
    optional_argument<&HookBody::cwd>("cwd", kWorkingFolderBound));

}  // namespace json_detail

// The record of an agent's JSON value, every field within its bound; an error names
// the argument ("missing required argument: title", "title is longer than 1000
// characters"). Nothing is recorded before it reads.
template <class Record>
Result<Record> read_arguments(const nlohmann::json& tree) {
  auto read = json_detail::read_outside_value_tree<Record>(tree);
  if (!read) return std::unexpected(Error::mcp(std::move(read.error().message)));
  return std::move(*read);
}

}  // namespace corvanite
