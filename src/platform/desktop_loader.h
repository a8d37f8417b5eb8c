// The desktop window as the executable opens it. The window's code, with the GTK and
// WebKit libraries it needs, is a module (corvanite-desktop.so, beside the executable
// in a build folder, in ../lib/corvanite when installed) that is loaded only here, when a window is opened: the browser host never maps
// those libraries. The module uses the back end that the executable holds (and
// exports), so there is one of it either way. Call from the main thread only.
#pragma once

#include "platform/host.h"

namespace corvanite {

// Loads the module and runs the app in the window on the calling thread (the main
// thread) until the window closes or SIGINT or SIGTERM arrives; returns the process's
// exit status: 101, after one line on standard error, when no display can be opened
// or the module cannot be loaded.
//
// Diagnostics: with CORVANITE_TRACE_BRIDGE=1 the window writes one line to standard
// error for each command call it hands to the back end, each reply it returns and
// the end of the exit handling, and the page writes one console line for each reply
// it receives, which the web view copies to standard error too.
int run_desktop_window(HostedApp& app);

}  // namespace corvanite

// The module's entry point, looked up by this name: what run_desktop_window runs.
extern "C" int corvanite_run_desktop_window(corvanite::HostedApp* app);
