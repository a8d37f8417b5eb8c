// A start on a data folder that another program holds, or whose lock cannot be taken.
// A second start touches nothing of the data: it asks the running program what it is
// (a running window is brought to the front when a second window asks), says that
// Corvanite is already running with this data folder, on standard error and, for a
// window that could not bring the running one forward, in a dialog as well, and ends
// the process with status 1. Main thread only.
#pragma once

#include "store/data_dir_lock.h"

namespace corvanite {

// The exit status of a second start.
inline constexpr int kAlreadyRunningStatus = 1;

// The process's exit status for a start refused the data folder's lock: 1 for a
// second start, 101 (after one error line) when the lock could not be taken at all.
int refuse_start(bool window, const DataDirLockRefusal& refusal);

}  // namespace corvanite
