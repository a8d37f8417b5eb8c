// Keeps the data folder to the user alone: the registry, the project databases with
// their -wal and -shm files, transcript archives and planning files hold task text,
// and another local user must not read them. New folders and files are made private
// where they are made (create_folders, write_file_atomically, Database::open); this
// tightens a data folder left open by an earlier version. Safe from any thread, but
// meant to run once at start.
#pragma once

#include "util/error.h"

namespace corvanite {

// Creates the data folder when missing and makes folders 0700 and files 0600: the
// data folder and what lies directly in it, everything in its `projects` and
// `sandbox` folders, and `workspaces` with the task folders in it. The worktree
// checkouts and the web view's own files inside are left as they are: the private
// folders above already keep others out. A data folder reached through a link is
// the folder it leads to; links inside it are never followed. Fails on the first
// folder or file it cannot change.
Result<void> make_data_dir_private();

}  // namespace corvanite
