// The project that command tests work in, made through the commands as the page
// makes it: "App" (key APP) over the repositories added before its first task, and
// created together with that task.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/command_driver.h"

namespace corvanite::testing {

class AppProject {
 public:
  explicit AppProject(CommandDriver& driver) : driver_(driver) {}

  // One of the project's repositories; only those added before the first task count.
  void add_repository(const std::filesystem::path& path) { repos_.push_back(path.string()); }
  // A new task (a subtask of parent_id when given); its id.
  std::string create_task(const std::string& title, const std::optional<std::string>& parent_id = std::nullopt);
  // The project's id, empty until its first task is made.
  const std::string& id() const { return id_; }

 private:
  CommandDriver& driver_;
  std::vector<std::string> repos_;
  std::string id_;
};

}  // namespace corvanite::testing
