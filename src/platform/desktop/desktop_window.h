// The desktop window: a GTK window "main", titled "Corvanite", with a WebKit web
// view showing the embedded front end, and the bridge between page and back end.
// This folder is the module that platform/desktop_loader.h loads; its entry point,
// corvanite_run_desktop_window, is declared there.
#pragma once

#include "platform/desktop_loader.h"
