#include "commands/project_json.h"

#include "model/json_records.h"
#include "model/json_writer.h"

namespace corvanite {

void write_project(JsonWriter& writer, const Project& project) {
  writer.begin_object();
  writer.string_field("id", project.id);
  writer.string_field("name", project.name);
  writer.string_field("key", project.key);
  writer.key("repoPaths");
  writer.begin_array();
  for (const std::string& path : project.repo_paths) writer.string_value(path);
  writer.end_array();
  writer.bool_field("archived", project.archived);
  writer.bool_field("isCloud", project.is_cloud);
  writer.end_object();
}

std::string to_json_text(const Project& project) { return record_to_json_text(project, write_project); }

std::string to_json_text(const std::vector<Project>& projects) {
  return records_to_json_text(std::span<const Project>(projects), write_project);
}

}  // namespace corvanite
