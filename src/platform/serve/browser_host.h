// `corvanite --serve`: runs the app behind the browser host on the calling thread,
// which becomes the main thread, until SIGINT or SIGTERM (or the app) asks to exit.
#pragma once

#include <cstdint>

#include "platform/host.h"
#include "platform/running_instance.h"

namespace corvanite {

// Prints the address to open on standard output; returns the process's exit status
// (101 when the port cannot be bound). While it serves, `instance` (when given)
// answers a second start with the address, without the token.
int run_browser_host(HostedApp& app, std::uint16_t port, InstanceListener* instance);

}  // namespace corvanite
