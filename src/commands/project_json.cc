/*
 * Turns one project, or a list of them, into JSON text through the field list shared in
 * reply_shapes.h.
 */
#include "commands/project_json.h"

#include "commands/reply_shapes.h"

namespace corvanite {

std::string to_json_text(const Project& project) { return json_detail::write_document(project); }

std::string to_json_text(const std::vector<Project>& projects) {
  return json_detail::write_list(std::span<const Project>(projects));
}

}  // namespace corvanite
