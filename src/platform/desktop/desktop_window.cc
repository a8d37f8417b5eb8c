#include "platform/desktop/desktop_window.h"

#include <glib-unix.h>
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

// GTK with the application's identity; false when no display can be opened.
bool start_gtk() {
  // The application's identifier is the window's name and class (WM_CLASS under X11,
  // the application id under Wayland), which is how the desktop matches the window
  // to its desktop entry.
  g_set_prgname(CORVANITE_APP_ID);
  g_set_application_name("Corvanite");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // Set after start-up, which takes the program's name with a capital first letter.
  gdk_set_program_class(CORVANITE_APP_ID);
  set_window_icon();
  return true;
}

gboolean close_dialog(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int corvanite_run_desktop_window(
    corvanite::HostedApp* app, corvanite::InstanceListener* instance) {
  if (!start_gtk()) {
    std::fprintf(stderr,
                 "error: cannot open the Corvanite window: no display is available "
                 "(run `corvanite --serve` to use Corvanite from a browser)\n");
    return 101;
  }
  corvanite::DesktopHost host(*app);
  if (instance != nullptr) {
    instance->answer_with([&host](const corvanite::InstanceRequest& request) {
      if (request.present) host.present(request.startup_id);
      return corvanite::InstanceReply{
          .kind = corvanite::InstanceReply::Kind::kWindow, .presented = request.present, .address = {}};
    });
  }
  const int status = host.run();
  if (instance != nullptr) instance->answer_with(nullptr);  // before the host goes
  return status;
}

extern "C" __attribute__((visibility("default"))) int corvanite_show_desktop_message(const char* primary,
                                                                                     const char* secondary) {
  if (!start_gtk()) return 101;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE, "%s", primary);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary);
  gtk_window_set_title(GTK_WINDOW(dialog), "Corvanite");
  const guint on_interrupt = g_unix_signal_add(SIGINT, close_dialog, dialog);
  const guint on_terminate = g_unix_signal_add(SIGTERM, close_dialog, dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  g_source_remove(on_interrupt);
  g_source_remove(on_terminate);
  gtk_widget_destroy(dialog);
  return 0;
}
