/*
 * Keeps each note as a JSON file whose name alone carries the task and the kind, so a path built
 * for writing can be taken apart again when the folders are walked. Writing, clearing and single
 * reads share one path builder, and both ways of reading share one parser that turns a failure
 * into no note. The files are the only state.
 */
#include "store/operation_notes.h"

#include <system_error>

#include "store/data_dir.h"
#include "util/file_io.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// A note names a task's repositories and a few commits of each.
constexpr std::size_t kNoteLimit = 1024 * 1024;
constexpr std::string_view kOperationsFolder = "operations";

// The task id becomes part of a file name, so one that is not a plain path component is refused;
// the kind is joined as given.
Result<fs::path> note_path(std::string_view project_id, std::string_view task_id, std::string_view kind) {
  if (!is_plain_path_component(task_id)) return std::unexpected(invalid_path_component(task_id));
  const fs::path project = CORVANITE_TRY(project_dir(project_id));
  return project / kOperationsFolder / (std::string(task_id) + "." + std::string(kind) + ".json");
}

std::optional<OperationNote> read_note_file(const fs::path& file, std::string project_id) {
  const auto text = read_small_regular_file(file, kNoteLimit);
  if (!text) return std::nullopt;
  nlohmann::json content = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  const std::string name = file.stem().string();  // <task>.<kind>
  // Split at the last dot, so a task id may hold dots: a.b.merge.json has the stem a.b.merge,
  // giving task a.b and kind merge.
  const std::size_t dot = name.rfind('.');
  if (!content.is_object() || dot == std::string::npos) return std::nullopt;
  return OperationNote{std::move(project_id), name.substr(0, dot), name.substr(dot + 1), std::move(content)};
}

}  // namespace

Result<void> write_operation_note(const OperationNote& note) {
  const fs::path file = CORVANITE_TRY(note_path(note.project_id, note.task_id, note.kind));
  CORVANITE_TRY(create_folders(file.parent_path()));
  // Without the replace handler, dump throws on text that is not valid UTF-8.
  return write_file_atomically(file, note.content.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), 0600);
}

void clear_operation_note(std::string_view project_id, std::string_view task_id, std::string_view kind) {
  const auto file = note_path(project_id, task_id, kind);
  std::error_code ignored;
  if (file) fs::remove(*file, ignored);
}

std::optional<OperationNote> read_operation_note(std::string_view project_id, std::string_view task_id,
                                                 std::string_view kind) {
  const auto file = note_path(project_id, task_id, kind);
  std::error_code missing;
  if (!file || !fs::exists(*file, missing)) return std::nullopt;
  return read_note_file(*file, std::string(project_id));
}

std::vector<OperationNote> all_operation_notes() {
  std::vector<OperationNote> notes;
  const auto data = data_dir();
  if (!data) return notes;
  std::error_code error;
  for (fs::directory_iterator project(*data / "projects", error), end; !error && project != end;
       project.increment(error)) {
    std::error_code inner;
    // A project without an operations folder sets only the inner error; sharing the outer one
    // would end the walk over the remaining projects.
    for (fs::directory_iterator entry(project->path() / kOperationsFolder, inner), none; !inner && entry != none;
         entry.increment(inner)) {
      if (entry->path().extension() != ".json") continue;
      if (auto note = read_note_file(entry->path(), project->path().filename().string())) {
        notes.push_back(std::move(*note));
      } else {
        std::error_code ignored;
        fs::remove(entry->path(), ignored);  // nothing can be done from it
      }
    }
  }
  return notes;
}

}  // namespace corvanite
