/*
 * Ties the names of the three approval commands to their functions, with the thread each runs on
 * and the arguments it reads.
 */
#include "commands/tool_approval_rows.h"

#include "commands/command_row.h"
#include "commands/tool_approval_commands.h"

namespace corvanite {

CommandRows tool_approval_rows() {
  using namespace command_spelling;
  // Arguments are matched by position, not by name: the front end's "auto" fills the parameter
  // called automatic, as auto is a C++ keyword.
  return {
    command({"resolve_tool_approval", kState, kMain,
             {text("requestId"), text("decision"), optional_flag("rule"), optional_flag("auto")}},
            &resolve_tool_approval),
    command({"read_tool_approval_input", kState, kWorkers, {text("requestId"), i64("offset"), i64("length")}},
            &read_tool_approval_input),
    command({"describe_tool_call", kState, kWorkers, {text("toolName"), json_value("toolInput"), text("cwd")}},
            &describe_tool_call),
  };
}

}  // namespace corvanite
