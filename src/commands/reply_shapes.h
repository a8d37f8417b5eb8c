// The field descriptors of the records the commands answer with whose JSON form is
// this layer's: projects, tracked files and transcript lines, keys in the order
// written (see model/json_fields.h for the rules). Written only.
#pragma once

#include "commands/project_repo_file_commands.h"
#include "model/json_fields.h"
#include "store/registry.h"
#include "store/transcripts.h"

namespace corvanite::json_detail {

CORVANITE_JSON_SHAPE(Project, "",
    required_field<&Project::id>("id"),
    required_field<&Project::name>("name"),
    required_field<&Project::key>("key"),
    required_field<&Project::repo_paths>("repoPaths"),
    required_field<&Project::archived>("archived"),
    required_field<&Project::is_cloud>("isCloud"));

CORVANITE_JSON_SHAPE(RepoFile, "",
    required_field<&RepoFile::repo>("repo"),
    required_field<&RepoFile::path>("path"));

CORVANITE_JSON_SHAPE(TranscriptLine, "",
    nullable_field<&TranscriptLine::uuid>("uuid"),
    required_field<&TranscriptLine::role>("role"),
    required_field<&TranscriptLine::text>("text"),
    nullable_field<&TranscriptLine::timestamp>("timestamp"));

}  // namespace corvanite::json_detail
