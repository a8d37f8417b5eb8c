// A project store as the previous release (schema version 2) keeps it, for the tests
// of the upgrade and of going back to that release: what the release runs on every
// open of the file, a file of it with many events, and the index lists of both
// versions.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "store/sqlite.h"

namespace corvanite::testing {

// The indexes of each version, by name.
extern const std::set<std::string> kPreviousReleaseIndexes;
extern const std::set<std::string> kCurrentIndexes;

// Opens `file` as the previous release does (its schema, its indexes, version 2 where
// the file has no version), on a connection of its own; then runs `then_sql`.
void open_as_previous_release(const std::filesystem::path& file, const std::string& then_sql = "");

// A new file of the previous release at `file`: `events` events spread over 100
// tasks, stamped by the replica "mine".
void write_previous_release_store(const std::filesystem::path& file, int events);

// The names of the file's indexes, leaving out those SQLite makes for keys.
std::set<std::string> index_names(Database& db);

}  // namespace corvanite::testing
