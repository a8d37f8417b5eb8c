/*
 * Composes a git fast-import stream in memory and feeds it to git, so the whole history takes one
 * process instead of several per commit. The files changed, their text and the commit times all
 * come from arithmetic on commit and file numbers, so each run describes the same history.
 */
#include "large_history.h"

#include <cstdio>

#include "git/git_runner.h"
#include "platform/process.h"

namespace corvanite::bench {
namespace {

std::string file_content(int file, int revision) {
  std::string content;
  for (int line = 0; line < 8; ++line) {
    content += "line " + std::to_string(line) + " of file " + std::to_string(file) + ", revision " +
               std::to_string(revision) + ": text that a source file of this size might hold\n";
  }
  return content;
}

// The entry belongs to the commit last begun, so add_commit must come first. The data size counts
// bytes; a wrong one would make git read content as commands.
void add_blob(std::string& stream, const std::string& path, const std::string& content) {
  stream += "M 100644 inline " + path + "\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
}

void add_commit(std::string& stream, const std::string& branch, long when, const std::string& message) {
  stream += "commit refs/heads/" + branch + "\ncommitter Sam Doe <sam@example.com> " + std::to_string(when) +
            " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
}

// The fast-import stream of the whole history: main, then the task branch from its tip.
std::string history_stream() {
  std::string stream;
  long when = 1'600'000'000;
  add_commit(stream, "main", when, "Initial import");
  for (int file = 0; file < kLargeFiles; ++file) add_blob(stream, large_file_path(file), file_content(file, 0));
  for (int commit = 1; commit < kLargeMainCommits; ++commit) {
    add_commit(stream, "main", ++when, "Change number " + std::to_string(commit));
    // 7919 shares no factor with 50,000, so the 9,999 commits after the first each change a
    // different file: commit 7 gives 55,433 and so file 5,433.
    const int file = static_cast<int>((commit * 7919L) % kLargeFiles);
    add_blob(stream, large_file_path(file), file_content(file, commit));
  }
  // This must follow main's last commit to branch from its tip; without the from line the first
  // task commit would have no parent.
  stream += "reset refs/heads/task\nfrom refs/heads/main\n\n";
  for (int commit = 0; commit < kTaskCommits; ++commit) {
    add_commit(stream, "task", ++when, "Task step " + std::to_string(commit));
    for (int index = 0; index < kFilesPerTaskCommit; ++index) {
      const int file = task_file(commit, index);
      // Main's revisions end at 9,999, so numbers from 100,000 give the task branch text that main
      // never holds.
      add_blob(stream, large_file_path(file), file_content(file, 100'000 + commit));
    }
  }
  return stream;
}

}  // namespace

std::string large_file_path(int file) {
  char path[32];
  std::snprintf(path, sizeof path, "src/d%03d/f%05d.txt", file / 100, file);
  return path;
}

// Commit 1 at index 2 gives 12 * 211 = 2,532. The largest product, 199 * 211 = 41,989, stays below
// 50,000, so the branch's 200 files all differ.
int task_file(int commit, int index) { return ((commit * kFilesPerTaskCommit + index) * 211) % kLargeFiles; }

std::string import_large_history(const std::filesystem::path& repository) {
  std::filesystem::create_directories(repository);
  auto made = run_git(repository, {"init", "--quiet", "--initial-branch=main"});
  if (!made) return made.error().message();
  // fast-import grows its heap in small steps, which are slow on some virtual
  // machines; a large top pad and trim threshold keep it from doing so.
  auto imported = run_process(
      {.program = "git",
       .arguments = {"-C", repository.string(), "fast-import", "--quiet"},
       .environment_changes = {{"GLIBC_TUNABLES", "glibc.malloc.trim_threshold=268435456:glibc.malloc.top_pad=67108864"}},
       .input = history_stream()});
  if (!imported || !imported->succeeded()) return "git fast-import failed";
  return "";
}

}  // namespace corvanite::bench
