/*
 * Builds one ordered list of grants from the allowances, each with its kind, target and reason,
 * then sorts that list by kind into the arrays of the settings text. The text takes its paths and
 * hosts from the list alone, so a new permission is added by granting it there. Within an array
 * the entries keep the order of the grant calls, and an absent optional allowance leaves no entry.
 * Nothing is kept between calls.
 */
#include "agent/sandbox_grants.h"

#include <nlohmann/json.hpp>

#include "util/utf8.h"

// The agent's telemetry host, which a sandboxed agent may reach besides its API and
// the MCP server; a setting of the build.
#ifndef CORVANITE_AGENT_TELEMETRY_HOST
#define CORVANITE_AGENT_TELEMETRY_HOST "statsig.anthropic.com"
#endif

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// JSON text must be UTF-8 while a path may hold arbitrary bytes, so path targets are sanitized
// before they enter the list.
std::string text_of(const fs::path& path) { return sanitize_utf8(path.string()); }

}  // namespace

std::vector<SandboxGrant> sandbox_grants(const SandboxAllowances& allowances) {
  std::vector<SandboxGrant> grants;
  // The reason is kept as a view, not copied, so it must be a string literal or something else
  // that outlives the list.
  const auto grant = [&](GrantKind kind, std::string target, std::string_view why) {
    grants.push_back({kind, std::move(target), why});
  };
  const auto grant_all = [&](GrantKind kind, const std::vector<fs::path>& paths, std::string_view why) {
    for (const fs::path& path : paths) grant(kind, text_of(path), why);
  };

  grant(GrantKind::Unreadable, "/", "nothing is readable but what the grants below open again");
  // The read grant for ".claude" below would open every session's transcripts again. Denying the
  // parent closes them: for ~/.claude/projects/a the target here is ~/.claude/projects, and the
  // write grant further down names only the session's own folder.
  if (allowances.transcript_folder) {
    grant(GrantKind::Unreadable, text_of(allowances.transcript_folder->parent_path()),
          "the agent's other sessions' transcripts");
  }

  grant(GrantKind::Read, allowances.task_folder, "the task's storage: its worktrees and their own repositories");
  if (allowances.home) {
    for (const char* name : {".claude", ".claude.json"}) {
      grant(GrantKind::Read, text_of(*allowances.home / name), "the agent's own settings and login");
    }
  }
  if (allowances.npm_cache) grant(GrantKind::Read, text_of(*allowances.npm_cache), "the runtime's package, as npx keeps it");
  if (allowances.home) grant(GrantKind::Read, text_of(*allowances.home / ".bun"), "the agent's runtime, when it has one");
  for (const char* fixed : {"/usr/lib", "/usr/local/lib", "/opt/homebrew"}) grant(GrantKind::Read, fixed, "libraries");
  grant(GrantKind::Read, "/usr", "the system's programs: the agent's shell and git");
  if (allowances.agent_folder) grant(GrantKind::Read, text_of(*allowances.agent_folder), "the agent's own program");
  grant(GrantKind::Read, text_of(allowances.runtime_folder), "the runtime's proxy sockets");
  grant_all(GrantKind::Read, allowances.git_config_files, "the user's git settings (never the credentials)");
  grant_all(GrantKind::Read, allowances.git.readable,
            "the repository's git folder: the task's own repository borrows its objects and hooks");
  // An empty path means the launch has no such files; without this check the list would hold a
  // read grant with an empty target.
  if (!allowances.launch_files_folder.empty()) {
    grant(GrantKind::Read, text_of(allowances.launch_files_folder),
          "the launch's MCP configuration and hook settings, with the session's token");
  }

  grant(GrantKind::Write, allowances.task_folder,
        "the task's storage: its worktrees and the repositories of its own they commit in");
  if (allowances.transcript_folder) {
    grant(GrantKind::Write, text_of(*allowances.transcript_folder), "this session's own transcript");
  }
  // These lie inside the task folder granted for writing above, so they need entries of their own
  // to be taken out of that wider grant.
  grant_all(GrantKind::Unwritable, allowances.git.write_denied,
            "a worktree's .git, which names the task's own repository, and that repository's settings stay as the "
            "program wrote them, so that nothing the agent writes decides what the user's git runs there");

  grant(GrantKind::Host, allowances.api_host, "the agent's API");
  grant(GrantKind::Host, CORVANITE_AGENT_TELEMETRY_HOST, "the agent's telemetry");
  grant(GrantKind::Host, "127.0.0.1:" + std::to_string(allowances.mcp_port), "the program's MCP server");
  return grants;
}

std::string sandbox_settings_text(const SandboxAllowances& allowances) {
  using Json = nlohmann::ordered_json;
  // Created as arrays so that a kind without grants is written as [] instead of null.
  Json deny_read = Json::array();
  Json read = Json::array();
  Json write = Json::array();
  Json deny_write = Json::array();
  Json hosts = Json::array();
  for (const SandboxGrant& grant : sandbox_grants(allowances)) {
    // A kind added to GrantKind needs a case here, or its grants would be listed but never reach
    // the settings.
    switch (grant.kind) {
      case GrantKind::Read: read.push_back(grant.target); break;
      case GrantKind::Write: write.push_back(grant.target); break;
      case GrantKind::Unreadable: deny_read.push_back(grant.target); break;
      case GrantKind::Unwritable: deny_write.push_back(grant.target); break;
      case GrantKind::Host: hosts.push_back(grant.target); break;
    }
  }
  // The ordered JSON type writes keys in the order they are first assigned, so the assignments
  // below fix the layout of the file.
  Json settings;
  settings["network"]["allowedDomains"] = std::move(hosts);
  settings["network"]["deniedDomains"] = Json::array();
  settings["filesystem"]["denyRead"] = std::move(deny_read);
  settings["filesystem"]["allowRead"] = std::move(read);
  settings["filesystem"]["allowWrite"] = std::move(write);
  settings["filesystem"]["denyWrite"] = std::move(deny_write);
  // The task folder and the API host enter the list unsanitized. With the default handler invalid
  // UTF-8 in them would throw; here it is replaced.
  return settings.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvanite
