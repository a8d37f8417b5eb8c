// The data folder's lock for an app that a test makes in its own process, on the data
// folder of the test's environment. A second lock on the same folder is refused, also
// within one process: a test that makes one app while another still runs there fails
// with the refusal's message.
#pragma once

#include "store/data_dir_lock.h"

namespace corvanite::testing {

// Throws, with the refusal's message, when the folder is held already, and when no
// test environment has set the data folder.
DataDirLock hold_data_dir();

}  // namespace corvanite::testing
