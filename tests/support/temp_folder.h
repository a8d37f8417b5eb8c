// A folder made for one test under $TMPDIR (else /tmp) and removed with all it
// holds when the object goes away.
#pragma once

#include <filesystem>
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

}  // namespace corvanite::testing
