/*
 * Builds the rows that tie each project command's name to its handler, along with the state it
 * takes, its run mode and its arguments. The row that runs git over whole repositories is marked
 * kTaskQueue; the others are kMain. The folder listing takes no AppState, hence kNone.
 */
#include "commands/project_rows.h"

#include "commands/command_row.h"
#include "commands/project_commands.h"
#include "commands/project_json.h"
#include "commands/project_path_commands.h"
#include "commands/project_repo_file_commands.h"

namespace corvanite {

CommandRows project_rows() {
  using namespace command_spelling;
  // Arguments stand in the order of the handler's parameters after the state. Swapping two text
  // arguments, such as name and key, would leave their types matching but hand over the wrong
  // values.
  return {
    command({"list_projects", kState, kMain, {}}, &list_projects),
    command({"create_project", kState, kMain, {text("name"), text("key"), text_list("repoPaths")}}, &create_project),
    command({"get_project", kState, kMain, {text("projectId")}}, &get_project),
    command({"add_project_repos", kState, kMain, {text("projectId"), text_list("repoPaths")}}, &add_project_repos),
    command({"remove_project_repo", kState, kMain, {text("projectId"), text("repoPath")}}, &remove_project_repo),
    command({"archive_project", kState, kMain, {text("projectId")}}, &archive_project),
    command({"unarchive_project", kState, kMain, {text("projectId")}}, &unarchive_project),
    command({"list_directory", kNone, kMain, {text("path")}}, &list_directory),
    command({"list_repo_files", kState, kTaskQueue, {text("projectId")}}, &list_repo_files),
  };
}

}  // namespace corvanite
