// The back end as the hosts see it: the process entry creates it once and hands it
// to the desktop window or to the browser host.
#pragma once

#include <memory>

#include "app/host.h"

namespace corvanite {

std::unique_ptr<HostedApp> create_app();

}  // namespace corvanite
