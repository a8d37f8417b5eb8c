// A project's label catalogue: names with a display colour, plain rows of the labels
// table (not events, not synced). Tasks carry label names only; the two meet by name
// in the front end. Each operation is one statement on the caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "model/label.h"
#include "store/project_store.h"
#include "util/error.h"

namespace corvanite {

// Every label, by name without regard to the case of ASCII letters.
Result<std::vector<Label>> load_labels(ProjectStore& store);

// Stores a new label with a fresh id; the name and colour are kept exactly as given.
// A name stored in exactly that spelling fails with the uniqueness error, one over
// its bound with "label is longer than 100 characters".
Result<Label> insert_label(ProjectStore& store, std::string_view name, std::string_view color,
                           std::int64_t created_at);

// A label whose name equals `name` when ASCII letters are lower-cased; none when there
// is none (of several such labels, whichever the database yields first).
Result<std::optional<Label>> find_label_by_name(ProjectStore& store, std::string_view name);

// Deletes one label; LabelNotFound when no label has the id. Tasks keep the name.
Result<void> delete_label(ProjectStore& store, std::string_view label_id);

}  // namespace corvanite
