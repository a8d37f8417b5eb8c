// `corvanite --serve`: runs the app behind the browser host on the calling thread,
// which becomes the main thread, until SIGINT or SIGTERM (or the app) asks to exit.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace corvanite {

// Prints the address to open on standard output; returns the process's exit status
// (101 when the port cannot be bound).
int run_browser_host(HostedApp& app, std::uint16_t port);

}  // namespace corvanite
