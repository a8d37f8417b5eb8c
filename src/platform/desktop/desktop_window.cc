#include "platform/desktop/desktop_window.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/desktop/desktop_host.h"

namespace {

// The icon compiled into this module (the PNG renders of the application's icon), so
// that the window has it also where the icon theme does not, as in a build folder.
void set_window_icon() {
  GList* icons = nullptr;
  for (const char* resource : {"/icons/48.png", "/icons/128.png", "/icons/256.png"}) {
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(resource, nullptr)) icons = g_list_append(icons, icon);
  }
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int corvanite_run_desktop_window(corvanite::HostedApp* app) {
  // The application's identifier is the window's name and class (WM_CLASS under X11,
  // the application id under Wayland), which is how the desktop matches the window
  // to its desktop entry.
  g_set_prgname(CORVANITE_APP_ID);
  g_set_application_name("Corvanite");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "error: cannot open the Corvanite window: no display is available "
                 "(run `corvanite --serve` to use Corvanite from a browser)\n");
    return 101;
  }
  // Set after start-up, which takes the program's name with a capital first letter.
  gdk_set_program_class(CORVANITE_APP_ID);
  set_window_icon();
  corvanite::DesktopHost host(*app);
  return host.run();
}
