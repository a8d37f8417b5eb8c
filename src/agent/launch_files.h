// The private files of one agent launch: a fresh folder <data directory>/launch/<id>
// (0700, in a parent folder that is 0700 too, both checked to be this user's own
// folders and not links) whose files (0600) carry what must
// not stand on the agent's command line, where every local user can read it in
// /proc: the bearer task token, in the MCP configuration and in the header that the
// hook command sends. The folder and everything in it are removed when the object
// is destroyed, which is when the session or run that holds it ends. The folder's
// name is random and says nothing of the token. Writes are not safe from several
// threads at once; the folder's removal is.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "util/error.h"

namespace corvanite {

class LaunchFiles {
 public:
  // Makes the folder; "io error: {}" naming the folder when it cannot be made private.
  static Result<std::shared_ptr<LaunchFiles>> create();
  ~LaunchFiles();
  LaunchFiles(const LaunchFiles&) = delete;
  LaunchFiles& operator=(const LaunchFiles&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // Writes `text` as the file `name` of the folder, readable by the user alone, and
  // returns its path.
  Result<std::filesystem::path> write(std::string_view name, std::string_view text) const;
  // Leaves the folder on disk for a program that removes it itself (the pop-out's
  // launcher script, once its agent has ended).
  void keep_on_disk() { kept_ = true; }

 private:
  explicit LaunchFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
  bool kept_ = false;
};

}  // namespace corvanite
