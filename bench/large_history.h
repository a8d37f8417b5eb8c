// The history of a large repository for the git benchmarks: 50,000 files and 10,000
// commits on "main", and a branch "task" of 20 commits changing 200 files from main's
// tip, written by git fast-import into a new repository (nothing is checked out).
#pragma once

#include <filesystem>
#include <string>

namespace corvanite::bench {

inline constexpr int kLargeFiles = 50'000;
inline constexpr int kLargeMainCommits = 10'000;
inline constexpr int kTaskCommits = 20;
inline constexpr int kFilesPerTaskCommit = 10;

// "src/d012/f01234.txt": where file number `file` lives.
std::string large_file_path(int file);

// The file that commit `commit` of the task branch changes at `index` (0 to 9).
int task_file(int commit, int index);

// Makes `repository` (on "main") with the whole history; the error text, or empty.
std::string import_large_history(const std::filesystem::path& repository);

}  // namespace corvanite::bench
