// A folder made for one test under $TMPDIR (else /tmp) and removed with all it
// holds when the object goes away.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace corvanite::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name, created as a folder (with its parents).
  std::filesystem::path make_folder(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

// Writes `content` to `file`, creating its folder.
void write_file(const std::filesystem::path& file, std::string_view content);
std::string read_file(const std::filesystem::path& file);
// Every regular file beneath the folder (links not followed) with its content, by
// its path relative to the folder: for comparing a folder before and after.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder);

}  // namespace corvanite::testing
