#include "platform/desktop/desktop_window.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/desktop/desktop_host.h"

extern "C" __attribute__((visibility("default"))) int corvanite_run_desktop_window(corvanite::HostedApp* app) {
  g_set_prgname("corvanite");
  g_set_application_name("Corvanite");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "error: cannot open the Corvanite window: no display is available "
                 "(run `corvanite --serve` to use Corvanite from a browser)\n");
    return 101;
  }
  corvanite::DesktopHost host(*app);
  return host.run();
}
