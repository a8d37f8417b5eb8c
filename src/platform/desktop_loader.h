// The desktop window as the executable opens it. The window's code, with the GTK and
// WebKit libraries it needs, is a module (corvanite-desktop.so, beside the executable
// in a build folder, in ../lib/corvanite when installed) that is loaded only here,
// when a window is opened or a message shown: the browser host never maps those
// libraries. The module uses the back end that the executable holds (and exports),
// so there is one of it either way. Call from the main thread only.
#pragma once

#include <string>

#include "platform/host.h"
#include "platform/running_instance.h"

namespace corvanite {

// Loads the module and runs the app in the window on the calling thread (the main
// thread) until the window closes or SIGINT or SIGTERM arrives; returns the process's
// exit status: 101, after one line on standard error, when no display can be opened
// or the module cannot be loaded. While the window is open, `instance` (when given)
// answers a second start, and brings the window to the front when it asks.
//
// Diagnostics: with CORVANITE_TRACE_BRIDGE=1 the window writes one line to standard
// error for each command call it hands to the back end, each reply it returns, each
// time it is brought to the front and the end of the exit handling, and the page
// writes one console line for each reply it receives, which the web view copies to
// standard error too.
int run_desktop_window(HostedApp& app, InstanceListener* instance);

// Shows `primary` with `secondary` below it in a dialog titled "Corvanite" until the
// user closes it (or SIGINT or SIGTERM arrives); false when no display can be opened
// or the module cannot be loaded.
bool show_desktop_message(const std::string& primary, const std::string& secondary);

}  // namespace corvanite

// The module's entry points, looked up by these names: what run_desktop_window and
// show_desktop_message run. The message's status is 0 once shown.
extern "C" int corvanite_run_desktop_window(corvanite::HostedApp* app, corvanite::InstanceListener* instance);
extern "C" int corvanite_show_desktop_message(const char* primary, const char* secondary);
