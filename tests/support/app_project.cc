/*
 * Creates tasks through the command driver, sending create_project ahead of the first one and
 * keeping the returned id so that later tasks join the same project.
 */
#include "support/app_project.h"

#include <nlohmann/json.hpp>

namespace corvanite::testing {

std::string AppProject::create_task(const std::string& title, const std::optional<std::string>& parent_id) {
  if (id_.empty()) id_ = driver_.ok("create_project", {{"name", "App"}, {"key", "APP"}, {"repoPaths", repos_}})["id"];
  nlohmann::json args = {{"projectId", id_}, {"title", title}};
  if (parent_id) args["parentId"] = *parent_id;
  return driver_.ok("create_task", args)["id"];
}

}  // namespace corvanite::testing
