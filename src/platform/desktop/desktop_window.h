// The desktop window: a GTK window "main", titled "Corvanite", with a WebKit web
// view showing the embedded front end, and the bridge between page and back end.
#pragma once

#include "app/host.h"

namespace corvanite {

// Runs the app in the window on the calling thread (the main thread) until the
// window closes or SIGINT or SIGTERM arrives; returns the process's exit status
// (101, after one line on standard error, when no display can be opened).
//
// Diagnostics: with CORVANITE_TRACE_BRIDGE=1 the window writes one line to standard
// error for each command call it hands to the back end, each reply it returns and
// the end of the exit handling, and the page writes one console line for each reply
// it receives, which the web view copies to standard error too.
int run_desktop_window(HostedApp& app);

}  // namespace corvanite
