#include "agent/agent_runtime.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/discovery.h"
#include "agent/git_leftovers.h"
#include "agent/npx_cache.h"
#include "agent/sandbox_mount_points.h"
#include "agent/session_processes.h"
#include "ai/anthropic_client.h"
#include "git/task_branch.h"
#include "git/task_repository.h"
#include "store/data_dir.h"
#include "store/transcript_locator.h"
#include "util/file_io.h"
#include "util/home_dir.h"
#include "util/private_folder.h"
#include "util/utf8.h"
#include "util/warning_line.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

Result<fs::path> sandbox_folder(std::string_view task_id) {
  if (!is_plain_path_component(task_id)) return std::unexpected(invalid_path_component(task_id));
  const fs::path data = CORVANITE_TRY(data_dir());
  return data / "sandbox" / fs::path(std::string(task_id));
}

// "warning: sandbox enabled but {why} for task {id}[: {detail}]. Session will run unsandboxed."
void warn_unsandboxed(std::string_view why, std::string_view task_id, std::string_view detail = {}) {
  std::string line = "warning: sandbox enabled but " + std::string(why) + " for task " + std::string(task_id);
  if (!detail.empty()) line += ": " + std::string(detail);
  write_warning_line(line + ". Session will run unsandboxed.");
}

bool path_exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// The user's git settings that git reads besides the repository's own: ~/.gitconfig
// and config, ignore and attributes of the XDG git folder, those that exist (never
// that folder's credentials).
std::vector<fs::path> user_git_config_files(const std::optional<fs::path>& home) {
  std::vector<fs::path> candidates;
  if (home) candidates.push_back(*home / ".gitconfig");
  std::optional<fs::path> xdg;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
    xdg = fs::path(config) / "git";
  } else if (home) {
    xdg = *home / ".config" / "git";
  }
  if (xdg) {
    for (const char* name : {"config", "ignore", "attributes"}) candidates.push_back(*xdg / name);
  }
  std::erase_if(candidates, [](const fs::path& file) { return !path_exists(file); });
  return candidates;
}

// The git grants of every worktree of the task; a worktree whose git cannot be
// trusted gets none, with a warning.
SandboxGitAccess task_git_access(const RuntimeRequest& request) {
  SandboxGitAccess all;
  for (const std::string& repository : request.repositories) {
    const fs::path worktree = task_worktree_folder(request.task_folder, repository);
    if (!path_exists(worktree)) continue;
    auto access = sandbox_git_access(repository, worktree);
    if (!access) {
      write_warning_line("warning: sandbox of task " + request.task_id + ": " + access.error().message());
      continue;
    }
    const auto append = [](std::vector<fs::path>& to, const std::vector<fs::path>& from) {
      to.insert(to.end(), from.begin(), from.end());
    };
    append(all.readable, access->readable);
    append(all.write_denied, access->write_denied);
  }
  return all;
}

// The worktrees of the task and the exclude file git reads for each.
std::vector<WorktreeExclude> worktree_excludes(const RuntimeRequest& request) {
  std::vector<WorktreeExclude> excludes;
  for (const std::string& repository : request.repositories) {
    const fs::path worktree = task_worktree_folder(request.task_folder, repository);
    if (!path_exists(worktree)) continue;
    if (auto file = worktree_exclude_file(repository)) excludes.push_back({worktree, *file});
  }
  return excludes;
}

// The mount points the runtime will make for the sandbox's grants: for every path it
// denies writing (the grants' own, and its fixed list in the launch folder) that lies
// in a folder the agent may write and does not exist.
std::vector<UntrustedPath> mount_points_of(const SandboxAllowances& allowances, const fs::path& launch_dir) {
  std::vector<fs::path> denied = runtime_denied_paths(launch_dir);
  std::vector<fs::path> writable;
  for (const SandboxGrant& grant : sandbox_grants(allowances)) {
    if (grant.kind == GrantKind::Unwritable) denied.emplace_back(grant.target);
    if (grant.kind == GrantKind::Write) writable.emplace_back(grant.target);
  }
  return expected_mount_points(denied, writable);
}

fs::path mount_point_record(const fs::path& sandbox) { return sandbox / "mount-points.json"; }
fs::path runtime_folder_record(const fs::path& sandbox) { return sandbox / "runtime-folder"; }
fs::path session_leader_record(const fs::path& sandbox) { return sandbox / "session-leader.json"; }
fs::path repositories_record(const fs::path& sandbox) { return sandbox / "repositories.json"; }

// The repositories whose worktrees the session worked in, as its launch noted them;
// none where the note is missing (a folder an earlier version made).
std::vector<std::string> noted_repositories(const fs::path& sandbox) {
  std::vector<std::string> repositories;
  const auto text = read_small_regular_file(repositories_record(sandbox), 16 * 1024 * 1024);
  if (!text) return repositories;
  const nlohmann::json noted = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!noted.is_array()) return repositories;
  for (const nlohmann::json& repository : noted) {
    if (repository.is_string()) repositories.push_back(repository.get<std::string>());
  }
  return repositories;
}

// What the ended session left in its workspace for the user's git to find is put
// aside; false when some of it could not be, so that the folder stays and the next
// removal (at the latest the next start's sweep) tries again.
bool put_aside_what_the_session_left(std::string_view task_id, const fs::path& sandbox) {
  const auto workspace = workspace_dir(task_id);
  if (!workspace) return true;
  return put_aside_git_leftovers(task_id, *workspace, noted_repositories(sandbox)).failures.empty();
}

// Runtime folders are made in /tmp under this prefix and a random rest.
constexpr std::string_view kRuntimeFolderParent = "/tmp";
constexpr std::string_view kRuntimeFolderPrefix = "corvanite-srt-";

bool is_runtime_folder_name(const fs::path& folder) {
  return folder.parent_path() == fs::path(kRuntimeFolderParent) &&
         folder.filename().string().size() > kRuntimeFolderPrefix.size() &&
         folder.filename().string().starts_with(kRuntimeFolderPrefix);
}

std::unexpected<Error> runtime_folder_refused(std::string_view why) {
  return std::unexpected(Error::other("cannot start the sandboxed session: " + std::string(why)));
}

// A folder (not a link) of this user's.
bool is_own_folder(const struct stat& status) { return S_ISDIR(status.st_mode) && status.st_uid == geteuid(); }

// The runtime folder noted in the task's sandbox folder, when the note names one of ours.
std::optional<fs::path> noted_runtime_folder(const fs::path& sandbox) {
  const auto noted = read_whole_file(runtime_folder_record(sandbox));
  if (!noted) return std::nullopt;
  const fs::path folder = *noted;
  if (!is_runtime_folder_name(folder)) return std::nullopt;
  return folder;
}

// Removes the folder with everything in it when it is this user's own folder, not a
// link; /tmp is sticky, so nobody else can put anything else in its place.
void remove_own_folder(const fs::path& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !is_own_folder(status)) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// The runtime the request can have, its settings written when it is the sandbox.
Result<AgentRuntime> choose_runtime(const RuntimeRequest& request) {
  if (!request.sandbox_enabled) return PlainRuntime{};
  const auto npx = npx_path();
  if (!npx) {
    warn_unsandboxed("neither `npx` nor `container` found on PATH", request.task_id);
    return PlainRuntime{};
  }
  if (!request.mcp_port) {
    warn_unsandboxed("MCP server port not available", request.task_id);
    return PlainRuntime{};
  }
  if (!is_plain_path_component(request.task_id)) return std::unexpected(invalid_path_component(request.task_id));
  const fs::path runtime_folder = CORVANITE_TRY(make_private_runtime_folder());
  auto written = write_sandbox_settings(request, runtime_folder);
  if (!written) {
    remove_own_folder(runtime_folder);
    warn_unsandboxed("failed to write srt-settings", request.task_id, written.error().message());
    return PlainRuntime{};
  }
  return SandboxRuntime{*npx, std::move(*written), runtime_folder};
}

// The folder opened for its lock, and whether that lock is ours now: false when a
// running session holds it. A folder that cannot be opened (it is not there) holds
// nothing.
std::pair<UniqueFd, bool> lock_folder(const fs::path& folder) {
  UniqueFd opened{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (opened.fd < 0) return {std::move(opened), true};
  const bool locked = ::flock(opened.fd, LOCK_EX | LOCK_NB) == 0;
  return {std::move(opened), locked};
}

Error sandbox_in_use(std::string_view task_id) {
  return Error::other("cannot start the session of task " + std::string(task_id) +
                      ": a sandboxed session of another instance of the program is running it");
}

// remove_sandbox_settings for each of the tasks, the processes their sessions left
// running ended all together (one grace for all) before anything else of theirs
// goes: a runtime still running would make its mount points again, and an agent
// still running would go on writing in the worktree.
void remove_sandbox_folders(const std::vector<std::string>& task_ids) {
  struct Unheld {
    fs::path folder;
    std::string_view task_id;
    UniqueFd lock;  // held through the removal, so that no launch takes the folder meanwhile
  };
  std::vector<Unheld> unheld;
  std::vector<ProcessIdentity> leaders;
  for (const std::string& task_id : task_ids) {
    const auto folder = sandbox_folder(task_id);
    if (!folder) continue;
    auto [lock, ours] = lock_folder(*folder);
    if (!ours) continue;
    if (const auto leader = noted_session_leader(session_leader_record(*folder))) leaders.push_back(*leader);
    unheld.push_back({*folder, task_id, std::move(lock)});
  }
  end_session_processes(leaders);
  for (const Unheld& left : unheld) {
    clear_mount_points(mount_point_record(left.folder), left.task_id);
    // Only a folder that is there was a sandboxed session's.
    const bool settled = left.lock.fd < 0 || put_aside_what_the_session_left(left.task_id, left.folder);
    if (const auto runtime_folder = noted_runtime_folder(left.folder)) remove_own_folder(*runtime_folder);
    std::error_code ignored;
    if (settled) fs::remove_all(left.folder, ignored);
  }
}

}  // namespace

Result<AgentRuntime> resolve_agent_runtime(const RuntimeRequest& request) {
  // What a session that ended while the program was closed left behind goes first.
  remove_sandbox_settings(request.task_id);
  if (const auto folder = sandbox_folder(request.task_id); folder && !lock_folder(*folder).second) {
    return std::unexpected(sandbox_in_use(request.task_id));
  }
  const AgentRuntime runtime = CORVANITE_TRY(choose_runtime(request));
  const bool sandboxed = std::holds_alternative<SandboxRuntime>(runtime);
  if (auto ready = prepare_worktrees_for_agent(request.repositories, request.task_folder, sandboxed); !ready) {
    remove_sandbox_settings(request.task_id);
    return std::unexpected(ready.error());
  }
  return runtime;
}


std::string url_host_and_port(std::string_view url) {
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto user = url.rfind('@'); user != std::string_view::npos) url.remove_prefix(user + 1);
  return std::string(url);
}

Result<fs::path> write_sandbox_settings(const RuntimeRequest& request, const fs::path& runtime_folder) {
  const fs::path folder = CORVANITE_TRY(sandbox_folder(request.task_id));
  CORVANITE_TRY(create_folders(folder));
  // Noted first, so that the folder goes with the settings whatever happens next.
  CORVANITE_TRY(write_file_atomically(runtime_folder_record(folder), runtime_folder.string()));
  CORVANITE_TRY(write_file_atomically(repositories_record(folder),
                                      nlohmann::json(request.repositories)
                                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  const auto home = home_dir();
  SandboxAllowances allowances{.task_folder = request.task_folder,
                               .home = home,
                               .npm_cache = npx_package_cache(login_env(), home),
                               .runtime_folder = runtime_folder,
                               .transcript_folder = agent_transcript_folder(request.launch_dir),
                               .git_config_files = user_git_config_files(home),
                               .git = task_git_access(request),
                               .launch_files_folder = request.launch_files_folder,
                               .api_host = url_host_and_port(anthropic_base_url()),
                               .mcp_port = request.mcp_port.value_or(0)};
  if (const auto claude = claude_path()) allowances.agent_folder = resolved_agent_program(*claude).parent_path();
  if (allowances.transcript_folder) {
    // The runtime grants only what exists, and the agent keeps its transcripts private.
    CORVANITE_TRY(create_folders(*allowances.transcript_folder));
    std::error_code ignored;
    fs::permissions(*allowances.transcript_folder, fs::perms::owner_all, ignored);
  }
  CORVANITE_TRY(prepare_mount_points(mount_point_record(folder), mount_points_of(allowances, request.launch_dir),
                                     worktree_excludes(request), request.task_id));
  const fs::path path = folder / "srt-settings.json";
  CORVANITE_TRY(write_file_atomically(path, sandbox_settings_text(allowances)));
  return path;
}

fs::path resolved_agent_program(const fs::path& claude) {
  std::error_code unresolved;
  fs::path program = fs::canonical(claude, unresolved);
  return unresolved ? claude : program;
}

Result<fs::path> make_private_runtime_folder() {
  std::string name = std::string(kRuntimeFolderParent) + "/" + std::string(kRuntimeFolderPrefix) + "XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) {
    return runtime_folder_refused("no private folder for the sandbox runtime could be made in " +
                                  std::string(kRuntimeFolderParent) + ": " + std::strerror(errno));
  }
  const fs::path folder = name;
  // Made by this call where nobody else may move it (/tmp is sticky); still checked,
  // and the umask may have taken the owner's bits.
  if (auto made_private = make_folder_private(folder); !made_private) {
    remove_own_folder(folder);
    return runtime_folder_refused(made_private.error().detail());
  }
  return folder;
}

std::optional<fs::path> sandbox_runtime_folder(std::string_view task_id) {
  const auto folder = sandbox_folder(task_id);
  if (!folder) return std::nullopt;
  return noted_runtime_folder(*folder);
}

void remove_sandbox_settings(std::string_view task_id) { remove_sandbox_folders({std::string(task_id)}); }

Result<void> note_sandbox_session(std::string_view task_id, const ProcessIdentity& leader) {
  const fs::path folder = CORVANITE_TRY(sandbox_folder(task_id));
  CORVANITE_TRY(create_folders(folder));
  return note_session_leader(session_leader_record(folder), leader);
}

Result<SandboxHold> hold_sandbox(const SandboxRuntime& runtime, std::string_view task_id) {
  auto [lock, ours] = lock_folder(runtime.settings_path.parent_path());
  if (lock.fd < 0) {
    return std::unexpected(Error::io("the sandbox settings of task " + std::string(task_id) + " are gone: " +
                                     sanitize_utf8(runtime.settings_path.string())));
  }
  if (!ours) {
    return std::unexpected(sandbox_in_use(task_id));
  }
  return std::make_shared<const UniqueFd>(std::move(lock));
}

void remove_sandbox_leftovers() {
  const auto data = data_dir();
  if (!data) return;
  std::vector<std::string> task_ids;  // listed whole before anything of the folder goes
  std::error_code error;
  for (fs::directory_iterator entry(*data / "sandbox", error), end; !error && entry != end; entry.increment(error)) {
    task_ids.push_back(entry->path().filename().string());
  }
  std::erase_if(task_ids, [](const std::string& task_id) { return !is_plain_path_component(task_id); });
  remove_sandbox_folders(task_ids);
}

}  // namespace corvanite
