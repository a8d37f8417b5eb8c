/*
 * Builds the documents and command-line words that give a launched agent its tools and hooks. The
 * document functions only turn their arguments into text; write_tool_access_files puts that text
 * into the launch folder and returns the resulting paths, which interactive_tool_access_words then
 * names on the command line. The token goes into the MCP document and the header file, while the
 * hook settings carry just the header file's path.
 */
#include "agent/agent_tool_access.h"

#include <nlohmann/json.hpp>

#include "util/shell_quote.h"
#include "util/utf8.h"

namespace corvanite {
namespace {

// nlohmann::json keeps object keys in ascending byte order, which is the order the
// documents are written in; dump() without an indent writes them compactly.
using Json = nlohmann::json;

// The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler of dump()
// would throw. The -1 selects output without line breaks or indentation.
std::string compact(const Json& document) { return document.dump(-1, ' ', false, Json::error_handler_t::replace); }

// How long the hook command may take: the long form waits for a tool approval.
enum class HookWait { Long, Short };

// curl reads the header from the file ("-H @file"), so that the token stands on no
// command line.
Json hook_command(const std::filesystem::path& header_file, std::string_view url, HookWait wait) {
  const bool long_wait = wait == HookWait::Long;
  // With the short wait and the header file /run/x/hook-header this gives: curl -s --max-time 10
  // -X POST -H @'/run/x/hook-header' --data-binary @- and then the URL. The quotes keep a path
  // with spaces one shell word, and "@-" posts the command's standard input byte for byte.
  const std::string command = std::string("curl -s --max-time ") + (long_wait ? "600" : "10") + " -X POST -H @" +
                              shell_single_quote(sanitize_utf8(header_file.string())) + " --data-binary @- " +
                              std::string(url);
  // In the short form curl gives up after 10, before the hook's own limit of 15 is reached, so
  // curl ends by itself instead of being cut off.
  return {{"command", command}, {"timeout", long_wait ? 600 : 15}, {"type", "command"}};
}

// Wraps one hook command in the group form the settings expect. With an empty matcher the key is
// left out altogether, not written as an empty string.
Json matcher_group(Json entry, std::string_view matcher = {}) {
  Json group = {{"hooks", Json::array({std::move(entry)})}};
  if (!matcher.empty()) group["matcher"] = std::string(matcher);
  return group;
}

}  // namespace

std::string mcp_config_document(std::string_view mcp_url, std::string_view token) {
  const Json server = {{"headers", {{"Authorization", "Bearer " + std::string(token)}}},
                       {"type", "http"},
                       {"url", std::string(mcp_url)}};
  return compact({{"mcpServers", {{std::string(kMcpServerName), server}}}});
}

std::string hook_url(std::string_view mcp_url) {
  constexpr std::string_view kMcpPath = "/mcp";
  // Only a suffix at the very end is cut: "X/mcp" gives "X/hook", while "X/mcp/" keeps its whole
  // text and gives "X/mcp//hook".
  if (mcp_url.ends_with(kMcpPath)) mcp_url.remove_suffix(kMcpPath.size());
  return std::string(mcp_url) + "/hook";
}

std::string bearer_header_line(std::string_view token) { return "Authorization: Bearer " + std::string(token) + "\n"; }

std::string hook_settings_document(const std::filesystem::path& header_file, std::string_view url,
                                   HookVariant variant) {
  const auto entry = [&](HookWait wait) { return hook_command(header_file, url, wait); };
  Json hooks = Json::object();
  if (variant == HookVariant::Full) {
    hooks["Notification"] = Json::array({matcher_group(entry(HookWait::Long))});
    hooks["PostToolUse"] = Json::array({matcher_group(entry(HookWait::Long))});
    hooks["PreToolUse"] = Json::array({matcher_group(entry(HookWait::Long), "*"),
                                       matcher_group(entry(HookWait::Long), "ExitPlanMode")});
    hooks["Stop"] = Json::array({matcher_group(entry(HookWait::Long))});
    hooks["UserPromptSubmit"] = Json::array({matcher_group(entry(HookWait::Long))});
  } else {
    hooks["PostToolUse"] = Json::array({matcher_group(entry(HookWait::Short))});
    // This hook keeps the long wait even in the reduced variant, because leaving plan mode waits
    // for an approval; the two hooks beside it use the short one.
    hooks["PreToolUse"] = Json::array({matcher_group(entry(HookWait::Long), "ExitPlanMode")});
    hooks["Stop"] = Json::array({matcher_group(entry(HookWait::Short))});
  }
  return compact({{"hooks", std::move(hooks)}});
}

std::vector<std::string> allowed_tool_words(ToolGrant grant) {
  std::vector<std::string> words{"mcp__" + std::string(kMcpServerName)};
  // Planning returns before the loop below, so its words hold no Bash entry.
  if (grant == ToolGrant::Planning) {
    words.insert(words.end(), {"Read", "Glob", "Grep"});
    return words;
  }
  for (const char* git : {"add", "commit", "log", "status", "diff"}) {
    // For "add" this gives "Bash(git add:*)", which covers the subcommand with whatever arguments
    // follow.
    words.push_back(std::string("Bash(git ") + git + ":*)");
  }
  return words;
}

std::vector<std::string> planning_refused_tool_words() {
  return {"Bash", "Edit", "Write", "MultiEdit", "NotebookEdit"};
}

Result<ToolAccessFiles> write_tool_access_files(std::shared_ptr<const LaunchFiles> folder, std::string_view mcp_url,
                                                std::string_view token, std::optional<HookVariant> hooks) {
  ToolAccessFiles files{.folder = folder, .mcp_config = {}, .hook_settings = std::nullopt};
  files.mcp_config = CORVANITE_TRY(folder->write("mcp-config.json", mcp_config_document(mcp_url, token)));
  if (hooks) {
    // The header file has to be written first, since its path becomes part of the hook command in
    // the settings document.
    const auto header = CORVANITE_TRY(folder->write("hook-header", bearer_header_line(token)));
    files.hook_settings =
        CORVANITE_TRY(folder->write("hook-settings.json", hook_settings_document(header, hook_url(mcp_url), *hooks)));
  }
  return files;
}

std::vector<std::string> interactive_tool_access_words(const ToolAccessFiles& files) {
  std::vector<std::string> words{"--mcp-config", files.mcp_config.string()};
  if (files.hook_settings) words.insert(words.end(), {"--settings", files.hook_settings->string()});
  // This option takes a varying number of words, so it stands last, where no other option follows
  // its list.
  words.push_back("--allowedTools");
  for (std::string& word : allowed_tool_words()) words.push_back(std::move(word));
  return words;
}

}  // namespace corvanite
