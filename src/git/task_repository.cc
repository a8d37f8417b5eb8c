#include "git/task_repository.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <system_error>

#include "git/commit_id.h"
#include "git/git_command_form.h"
#include "git/object_import.h"
#include "git/task_worktree.h"
#include "git/worktree_record.h"
#include "git/worktree_steps.h"
#include "util/file_io.h"
#include "util/text.h"
#include "util/untrusted_file.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTaskRepositoriesFolder = ".corvanite-task-git";
constexpr std::size_t kRefFileLimit = 4096;
constexpr std::size_t kPackedRefsLimit = 256 * 1024 * 1024;

constexpr std::size_t kAlternatesLimit = 64 * 1024;

// The file in the repository's record of the worktree, which the agent cannot write,
// that holds the commit the program last gave the task's own repository on the branch.
constexpr std::string_view kHandedFile = "corvanite-handed";

bool is_real_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::unexpected<Error> refused(const WorktreeRecord& worktree, std::string_view why) {
  return std::unexpected(Error::git("the worktree " + sanitize_utf8(worktree.folder.string()) + ": " +
                                    std::string(why)));
}

Result<std::string> branch_of(const WorktreeRecord& worktree) {
  auto branch = record_branch(worktree);
  if (!branch) return refused(worktree, "the repository's record of it has no branch checked out");
  return std::move(*branch);
}

// The commit the repository's own branch holds; none when it has no such branch.
std::optional<std::string> repository_tip(const WorktreeRecord& worktree, const std::string& branch) {
  auto tip = run_git(worktree.repository, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + branch});
  if (!tip || !is_full_object_id(*tip)) return std::nullopt;
  return std::move(*tip);
}

// The commit the program last handed the task's own repository; none where no hand-over
// was noted (a task's repository made by an earlier version of the program).
std::optional<std::string> handed_tip(const WorktreeRecord& worktree) {
  const auto text = read_small_regular_file(worktree.git_dir / kHandedFile, kRefFileLimit);
  if (!text || !is_full_object_id(trim_white_space(*text))) return std::nullopt;
  return std::string(trim_white_space(*text));
}

Result<void> note_handed_tip(const WorktreeRecord& worktree, const std::string& tip) {
  return write_file_atomically(worktree.git_dir / kHandedFile, tip + "\n", 0644);
}

// The same once a take moved the branch, not waited for on its way to the disk: git
// does not wait for the branch it moved either, and the note, renamed into place
// after it, cannot outlast it; a note lost with a power cut leaves the take cut short
// before it, which the next take ends.
Result<void> note_taken_tip(const WorktreeRecord& worktree, const std::string& tip) {
  return write_file_atomically(worktree.git_dir / kHandedFile, tip + "\n", 0644, /*flush_to_disk=*/false);
}

// The path `relative` in the task's own repository, which the agent writes, beneath
// the workspace, which it does not: read from there, no link on the way is followed.
UntrustedPath in_task_repository(const WorktreeRecord& worktree, const fs::path& relative) {
  return {worktree.folder.parent_path(), fs::path(kTaskRepositoriesFolder) / worktree.folder.filename() / relative};
}

// The commit id the task's own repository holds for the branch, read as data: its
// loose ref, else its line in packed-refs; none when it has neither.
Result<std::optional<std::string>> agent_branch_tip(const WorktreeRecord& worktree, const std::string& branch) {
  const std::string ref = "refs/heads/" + branch;
  const auto text = read_untrusted_file(in_task_repository(worktree, ref), kRefFileLimit);
  if (text || text.error().reason != FileRefusal::Reason::Missing) {
    const std::string_view id = text ? trim_white_space(*text) : std::string_view();
    if (!is_full_object_id(id)) return refused(worktree, "the branch " + branch + " of its sandboxed repository holds no commit id");
    return std::optional<std::string>(std::string(id));
  }
  const auto packed = read_untrusted_file(in_task_repository(worktree, "packed-refs"), kPackedRefsLimit);
  if (!packed) return std::optional<std::string>();
  for (const std::string_view line : split_non_empty(*packed, '\n')) {
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || trim_white_space(line.substr(blank + 1)) != ref) continue;
    if (!is_full_object_id(line.substr(0, blank))) break;
    return std::optional<std::string>(std::string(line.substr(0, blank)));
  }
  return std::optional<std::string>();
}

// The agent's repository's object folder, as the take reads it (import_commit): what
// the program opens there must be a plain folder or file (a pipe or a device would
// hold a read for good, a link would lead it elsewhere), and it must borrow from the
// repository's objects alone, as the program wrote it.
Result<ForeignObjects> agent_objects(const WorktreeRecord& worktree) {
  ForeignObjects objects{in_task_repository(worktree, "objects"), [worktree](const fs::path& path) {
                           return refused(worktree, "its sandboxed repository's object folder holds " +
                                                        sanitize_utf8(path.string()) + ", which is not a plain file or folder")
                               .error();
                         }};
  if (auto folder = open_untrusted_folder(objects.place); !folder) {
    if (folder.error().reason == FileRefusal::Reason::Unreadable) return std::unexpected(to_error(std::move(folder.error())));
    return std::unexpected(objects.not_plain(objects.place.full()));
  }
  const auto borrowed = read_untrusted_file(in_task_repository(worktree, "objects/info/alternates"), kAlternatesLimit);
  const bool borrows_elsewhere = borrowed ? *borrowed != (worktree.common_dir / "objects").string() + "\n"
                                          : borrowed.error().reason != FileRefusal::Reason::Missing;
  if (borrows_elsewhere) return refused(worktree, "its sandboxed repository borrows objects from elsewhere than the repository");
  return objects;
}

// `text` as a git config value, quoted so that no character of a path changes it.
std::string config_value(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\n') {
      quoted += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// "section.key = value" as a config file's lines.
std::string config_line(const GitSetting& setting) {
  const std::size_t dot = setting.name.find('.');
  return "[" + std::string(setting.name.substr(0, dot)) + "]\n\t" + std::string(setting.name.substr(dot + 1)) +
         " = " + config_value(setting.value) + "\n";
}

// The names of the submodules the task branch's .gitmodules records, read from its
// commit as data (in the worktree, the file is kept from the sandboxed agent).
std::vector<std::string> recorded_submodule_names(const WorktreeRecord& worktree) {
  constexpr std::string_view kPrefix = "submodule.";
  constexpr std::string_view kSuffix = ".path";
  const std::string listing = run_git(worktree, {"config", "--blob", "HEAD:.gitmodules", "--null", "--name-only",
                                                 "--get-regexp", "^submodule\\..*\\.path$"},
                                      {.trim_output = false})
                                  .value_or("");
  std::vector<std::string> names;
  for (const std::string_view key : split_non_empty(listing, '\0')) {
    if (key.size() <= kPrefix.size() + kSuffix.size() || key.find('\n') != std::string_view::npos) continue;
    names.emplace_back(key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size()));
  }
  return names;
}

// A config that takes `file`'s settings where the file lies, so that what it
// includes by a relative path is found beside it, not in the task's repository.
std::string including(const fs::path& file) { return "[include]\n\tpath = " + config_value(file.string()) + "\n"; }

// The repository's config, then what makes it this worktree's: not bare, this work
// tree, and the repository's hooks when its config names no others. git reads the
// repository's format and extensions from the file itself, before any include, so
// those are copied.
std::string task_config_text(const WorktreeRecord& worktree) {
  const fs::path common_config = worktree.common_dir / "config";
  std::string text;
  const std::string format =
      run_git("/", {"config", "--file", common_config.string(), "--get-regexp",
                    "^(core\\.repositoryformatversion|extensions\\.)"})
          .value_or("");
  for (const std::string_view line : split_non_empty(format, '\n')) {
    const std::size_t dot = line.find('.');
    const std::size_t blank = line.find(' ');
    if (dot == std::string_view::npos || blank == std::string_view::npos || blank < dot) continue;
    text += config_line({line.substr(0, blank), line.substr(blank + 1)});
  }
  text += including(common_config);
  text += "[core]\n\tbare = false\n\tworktree = " + config_value(worktree.folder.string()) + "\n";
  const bool names_hooks =
      run_git("/", {"config", "--file", common_config.string(), "--includes", "--get", "core.hooksPath"}).has_value();
  if (!names_hooks) text += "\thooksPath = " + config_value((worktree.common_dir / "hooks").string()) + "\n";
  // The user's git at the top of the worktree starts nothing in a repository the agent
  // nests in it, whatever the user's or the repository's settings say: a gitlink is
  // judged by its commit, never by a git started inside it; what it shows of the
  // task's own files is as before.
  for (const GitSetting& setting : nested_repository_settings()) text += config_line(setting);
  text += config_line({"diff.ignoreSubmodules", "dirty"});
  text += config_line({"fetch.recurseSubmodules", "false"});
  // A submodule's own "ignore" (in .gitmodules) counts before the default above.
  for (const std::string& name : recorded_submodule_names(worktree)) {
    text += "[submodule " + config_value(name) + "]\n\tignore = dirty\n";
  }
  return text;
}

// The repository's refs as packed-refs lines, and its symbolic refs (a remote's HEAD)
// by name with their targets.
struct RefSnapshot {
  std::string packed;
  std::vector<std::pair<std::string, std::string>> symbolic;
};

Result<RefSnapshot> ref_snapshot(const WorktreeRecord& worktree) {
  const std::string listing = CORVANITE_TRY(run_git(
      worktree.repository,
      {"for-each-ref", "--format=%(objectname) %(refname)%00%(symref)", "refs/heads", "refs/tags", "refs/remotes",
       "refs/notes", "refs/replace"},
      {.trim_output = false}));
  RefSnapshot snapshot;
  for (const std::string_view line : split_non_empty(listing, '\n')) {
    const std::size_t nul = line.find('\0');
    if (nul == std::string_view::npos) continue;
    const std::string_view symref = line.substr(nul + 1);
    if (symref.empty()) {
      snapshot.packed.append(line.substr(0, nul)).push_back('\n');
    } else if (const std::size_t blank = line.find(' '); blank < nul) {
      snapshot.symbolic.emplace_back(line.substr(blank + 1, nul - blank - 1), symref);
    }
  }
  return snapshot;
}

// Writes `relative` beneath `root` whatever the agent left on the way: folders made
// plain, a folder at the name itself removed.
Result<void> write_beneath(const fs::path& root, const fs::path& relative, std::string_view bytes) {
  CORVANITE_TRY(make_plain_folders_beneath(root, relative.parent_path()));
  const fs::path path = root / relative;
  if (is_real_folder(path)) {
    std::error_code error;
    fs::remove_all(path, error);
    if (error) return std::unexpected(Error::io(error.message()));
  }
  return write_file_atomically(path, bytes, 0644);
}

// An index of the branch's tree, made by the program's git through the record in a
// file of its own and handed over as bytes.
Result<std::string> fresh_index(const WorktreeRecord& worktree) {
  const fs::path file = fs::temp_directory_path() / ("corvanite-index-" + new_uuid());
  const auto made = run_git(worktree, {"-c", "core.splitIndex=false", "read-tree", "HEAD"},
                            {.environment = {{"GIT_INDEX_FILE", file.string()}}});
  auto bytes = made ? read_whole_file(file) : Result<std::string>(std::unexpected(made.error()));
  std::error_code ignored;
  fs::remove(file, ignored);
  return bytes;
}

// What decides the programs a git in the task's repository at `root` runs, written
// from the repository's own and kept from the agent by the sandbox
// (task_repository_settings).
Result<void> write_task_settings(const WorktreeRecord& worktree, const fs::path& root) {
  CORVANITE_TRY(write_beneath(root, "config", task_config_text(worktree)));
  CORVANITE_TRY(write_beneath(root, "config.worktree", including(worktree.git_dir / "config.worktree")));
  CORVANITE_TRY(write_beneath(root, "commondir", ".\n"));  // its own folder: no other folder's settings count
  return write_beneath(root, "info/attributes", read_whole_file(worktree.common_dir / "info" / "attributes").value_or(""));
}

// Makes or renews the task's own repository on `branch` at `tip`; its index is
// written anew when asked or missing.
Result<void> write_task_repository(const WorktreeRecord& worktree, const std::string& branch, const std::string& tip,
                                   bool rewrite_index) {
  const fs::path workspace = worktree.folder.parent_path();
  const fs::path relative = fs::path(kTaskRepositoriesFolder) / worktree.folder.filename();
  for (const char* folder : {"objects/info", "objects/pack", "refs/heads", "refs/tags", "info"}) {
    CORVANITE_TRY(make_plain_folders_beneath(workspace, relative / folder));
  }
  const fs::path root = workspace / relative;
  const RefSnapshot refs = CORVANITE_TRY(ref_snapshot(worktree));
  CORVANITE_TRY(write_beneath(root, "HEAD", "ref: refs/heads/" + branch + "\n"));
  CORVANITE_TRY(write_task_settings(worktree, root));
  CORVANITE_TRY(write_beneath(root, "objects/info/alternates", (worktree.common_dir / "objects").string() + "\n"));
  CORVANITE_TRY(write_beneath(root, "packed-refs", refs.packed));
  for (const auto& [name, target] : refs.symbolic) CORVANITE_TRY(write_beneath(root, name, "ref: " + target + "\n"));
  CORVANITE_TRY(write_beneath(root, "refs/heads/" + branch, tip + "\n"));
  CORVANITE_TRY(write_beneath(root, "info/exclude", read_whole_file(worktree.common_dir / "info" / "exclude").value_or("")));
  if (const auto shallow = read_whole_file(worktree.common_dir / "shallow")) {
    CORVANITE_TRY(write_beneath(root, "shallow", *shallow));
  } else {
    std::error_code ignored;
    fs::remove_all(root / "shallow", ignored);
  }
  std::error_code missing;
  if (rewrite_index || !fs::exists(fs::symlink_status(root / "index", missing))) {
    CORVANITE_TRY(write_beneath(root, "index", CORVANITE_TRY(fresh_index(worktree))));
  }
  // Noted last: a hand-over cut short before it is finished by the next take.
  return note_handed_tip(worktree, tip);
}

}  // namespace

fs::path task_repository_folder(const fs::path& worktree_folder) {
  return worktree_folder.parent_path() / kTaskRepositoriesFolder / worktree_folder.filename();
}

std::vector<fs::path> task_repository_settings(const fs::path& worktree_folder) {
  const fs::path root = task_repository_folder(worktree_folder);
  return {root / "config", root / "config.worktree", root / "commondir", root / "info"};
}

Result<void> renew_task_repository_settings(const WorktreeRecord& worktree) {
  if (!has_task_repository(worktree)) return {};
  return write_task_settings(worktree, task_repository_folder(worktree.folder));
}

bool holds_task_repositories(const fs::path& workspace) {
  std::error_code missing;
  return fs::exists(fs::symlink_status(workspace / kTaskRepositoriesFolder, missing));
}

bool has_task_repository(const WorktreeRecord& worktree) {
  const fs::path folder = task_repository_folder(worktree.folder);
  return is_real_folder(folder.parent_path()) && is_real_folder(folder);
}

Result<void> take_sandboxed_commits(const WorktreeRecord& worktree) {
  if (!has_task_repository(worktree)) return {};
  const WorktreeStep step(worktree.folder);
  const auto branch = record_branch(worktree);
  if (!branch) return {};
  const fs::path root = task_repository_folder(worktree.folder);
  const auto agent = CORVANITE_TRY(agent_branch_tip(worktree, *branch));
  if (!agent) return {};
  const auto current = repository_tip(worktree, *branch);
  // Without a noted hand-over, the branch as it stands is what the agent was given.
  const std::optional<std::string> handed = handed_tip(worktree).or_else([&] { return current; });
  if (agent == current) {
    // Taken before; a take cut short after the branch moved ends here.
    if (handed == agent) return {};
    CORVANITE_TRY(run_git(worktree, {"read-tree", "--reset", "HEAD"}));
    return note_taken_tip(worktree, *agent);
  }
  if (agent == handed) {
    // The agent made nothing since, and the branch was moved by the program (a rebase
    // whose hand-back was cut short): the task's repository gets the branch as it is,
    // never the other way round.
    if (!current) return refused(worktree, "the repository has no branch " + *branch);
    return write_task_repository(worktree, *branch, *current, /*rewrite_index=*/true);
  }
  if (current != handed) {
    return refused(worktree, "its sandboxed agent committed " + *agent + " on " + handed.value_or("nothing") +
                                 ", but the branch " + *branch + " has moved to " + current.value_or("nothing") +
                                 " since; the agent's commits stay in " + sanitize_utf8(root.string()));
  }
  // The agent's commits lie on the branch as it stands (current is the handed tip).
  std::vector<std::string> held_commits;
  if (current) held_commits.push_back(*current);
  const ForeignObjects objects = CORVANITE_TRY(agent_objects(worktree));
  if (auto imported = import_commit(worktree.repository, worktree.common_dir, objects, *agent, held_commits); !imported) {
    return refused(worktree, "the sandboxed agent's commits cannot be taken onto " + *branch + ": " +
                                 imported.error().message());
  }
  std::vector<std::string> update = {"update-ref", "-m", "corvanite: commits of the sandboxed agent",
                                     "refs/heads/" + *branch, *agent};
  if (current) update.push_back(*current);
  CORVANITE_TRY(run_git(worktree.repository, update));
  // The record's index follows the branch, or the program's own status would show
  // the agent's commits undone.
  CORVANITE_TRY(run_git(worktree, {"read-tree", "--reset", "HEAD"}));
  return note_taken_tip(worktree, *agent);
}

Result<void> prepare_task_repository(const WorktreeRecord& worktree) {
  const WorktreeStep step(worktree.folder);
  const std::string branch = CORVANITE_TRY(branch_of(worktree));
  CORVANITE_TRY(take_sandboxed_commits(worktree));
  const auto tip = repository_tip(worktree, branch);
  if (!tip) return refused(worktree, "the repository has no branch " + branch);
  const fs::path root = task_repository_folder(worktree.folder);
  std::optional<std::string> agent_tip;
  if (has_task_repository(worktree)) agent_tip = agent_branch_tip(worktree, branch).value_or(std::nullopt);
  CORVANITE_TRY(write_task_repository(worktree, branch, *tip, /*rewrite_index=*/agent_tip != tip));
  return point_worktree_git_at(worktree, root);
}

Result<void> hand_back_task_branch(const WorktreeRecord& worktree) {
  if (!has_task_repository(worktree)) return {};
  const WorktreeStep step(worktree.folder);
  const std::string branch = CORVANITE_TRY(branch_of(worktree));
  const auto tip = repository_tip(worktree, branch);
  if (!tip) return refused(worktree, "the repository has no branch " + branch);
  return write_task_repository(worktree, branch, *tip, /*rewrite_index=*/true);
}

Result<void> retire_task_repository(const WorktreeRecord& worktree) {
  const WorktreeStep step(worktree.folder);
  CORVANITE_TRY(take_sandboxed_commits(worktree));
  if (worktree_git_target(worktree) != worktree.git_dir) CORVANITE_TRY(point_worktree_git_at(worktree, worktree.git_dir));
  const fs::path root = task_repository_folder(worktree.folder);
  const fs::path folder_of_all = root.parent_path();
  std::error_code error;
  // The next task's repository starts from its own hand-over.
  fs::remove(worktree.git_dir / kHandedFile, error);
  // Never through a link: what a link there leads to is not the task's, so only the
  // link goes; inside a real folder, remove_all takes links away, not what they lead to.
  if (!is_real_folder(folder_of_all)) {
    if (fs::is_symlink(fs::symlink_status(folder_of_all, error))) fs::remove(folder_of_all, error);
    return {};
  }
  fs::remove_all(root, error);
  if (error) return std::unexpected(Error::io(error.message()));
  // Goes only once no other worktree's is left in it, and says nothing otherwise.
  fs::remove(folder_of_all, error);
  return {};
}

Result<void> prepare_worktrees_for_agent(std::span<const std::string> repositories, const fs::path& workspace,
                                         bool sandboxed) {
  // Nothing to put away where no sandboxed session made any.
  if (!sandboxed && !holds_task_repositories(workspace)) return {};
  for (const ExistingWorktree& existing : existing_task_worktrees(repositories, workspace)) {
    const WorktreeRecord worktree = CORVANITE_TRY(find_worktree_record(existing.repo_path, existing.folder));
    CORVANITE_TRY(sandboxed ? prepare_task_repository(worktree) : retire_task_repository(worktree));
  }
  return {};
}

}  // namespace corvanite
