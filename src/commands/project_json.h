// The JSON form of a Project as the project commands answer it:
// {"id","name","key","repoPaths","archived","isCloud"}, in that order
// (reply_shapes.h). Found by the command binding through argument-dependent
// lookup. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "store/registry.h"

namespace corvanite {

std::string to_json_text(const Project& project);
std::string to_json_text(const std::vector<Project>& projects);

}  // namespace corvanite
