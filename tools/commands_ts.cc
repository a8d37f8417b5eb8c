// Prints the page's list of commands, ui/src/bridge/commands.ts, from the rows of the
// back end's command table: each command's name, its argument object and its reply
// type. `make commands-ts` writes the file; the ctest commands_ts fails while the
// committed file differs from this output.
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "commands/all_command_rows.h"

namespace corvanite {
namespace {

// The page's type of an argument, and whether its key may be left out.
struct TsArg {
  std::string_view type;
  bool optional;
};

TsArg ts_arg(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text: return {"string", false};
    case ArgKind::OptionalText: return {"string | null", true};
    case ArgKind::Flag: return {"boolean", false};
    case ArgKind::OptionalFlag: return {"boolean | null", true};
    case ArgKind::U16: return {"number", false};
    case ArgKind::OptionalU8: return {"number | null", true};
    case ArgKind::OptionalU32: return {"number | null", true};
    case ArgKind::I64: return {"number", false};
    case ArgKind::TextList: return {"string[]", false};
    case ArgKind::CodeRef: return {"CodeRef", false};
    case ArgKind::Priority: return {"Priority", false};
    case ArgKind::TaskState: return {"TaskState", false};
    case ArgKind::JsonValue: return {"unknown", false};
  }
  return {"unknown", false};
}

// The page's record types a type expression names (the words that start upper-case).
void collect_names(std::string_view type, std::set<std::string>& names) {
  std::size_t i = 0;
  while (i < type.size()) {
    if (std::isupper(static_cast<unsigned char>(type[i]))) {
      std::size_t end = i;
      while (end < type.size() && std::isalnum(static_cast<unsigned char>(type[end]))) ++end;
      names.emplace(type.substr(i, end - i));
      i = end;
    } else {
      ++i;
    }
  }
}

std::string commands_ts() {
  const CommandRows rows = all_command_rows();
  std::set<std::string> names;
  std::string args = "export interface CommandArguments {\n";
  std::string replies = "export interface CommandReplies {\n";
  for (const CommandRow& row : rows) {
    const std::string name(row.spec.name);
    args += "  " + name + ": ";
    if (row.spec.args().empty()) args += "Record<string, never>";
    else {
      args += "{ ";
      bool first = true;
      for (const ArgSignature& arg : row.spec.args()) {
        const TsArg ts = ts_arg(arg.kind);
        collect_names(ts.type, names);
        args += (first ? "" : "; ") + std::string(arg.key) + (ts.optional ? "?: " : ": ") + std::string(ts.type);
        first = false;
      }
      args += " }";
    }
    args += ";\n";
    collect_names(row.reply_type, names);
    replies += "  " + name + ": " + std::string(row.reply_type) + ";\n";
  }
  std::string out =
      "// The back end's commands: each one's argument object and reply type. Written by\n"
      "// `make commands-ts` from the command table; do not edit by hand.\n";
  if (!names.empty()) {
    out += "import type {\n";
    for (const std::string& type : names) out += "  " + type + ",\n";
    out += "} from '../store/types';\n";
  }
  out += "\n" + args + "}\n\n" + replies + "}\n\nexport type CommandName = keyof CommandArguments;\n";
  return out;
}

}  // namespace
}  // namespace corvanite

int main() {
  const std::string text = corvanite::commands_ts();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
