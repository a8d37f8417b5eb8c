#!/usr/bin/python3
# Writes a saved view into the desktop window's local storage, as the page would
# have left it, so that a benchmark can time a launch that reopens a project. The
# window's own WebKit stores it: a page of the app's origin, in a web context on the
# same data folder, sets the item.
#
# Usage: save_window_view.py <web storage folder> <key> <JSON value>
import json
import os
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

# The window's scheme and start page (src/platform/url_policy.h).
SCHEME = 'corvanite'
START_PAGE = 'corvanite://app/index.html'
# The network process writes local storage after a delay, longer on a busy machine:
# the script ends once the value is in a file of the folder (as UTF-8 or UTF-16),
# looking again every LOOK_MS.
LOOK_MS = 100
GIVE_UP_MS = 60_000

folder, key, value = sys.argv[1:4]
page = (
    '<!doctype html><script>'
    f'localStorage.setItem({json.dumps(key)}, {json.dumps(value)});'
    "document.title = localStorage.getItem(" + json.dumps(key) + ") === null ? 'failed' : 'saved';"
    '</script>'
).encode()

data = WebKit2.WebsiteDataManager(base_data_directory=folder, base_cache_directory=folder + '/cache')
context = WebKit2.WebContext.new_with_website_data_manager(data)


def serve(request):
    request.finish(Gio.MemoryInputStream.new_from_bytes(GLib.Bytes.new(page)), len(page), 'text/html')


context.register_uri_scheme(SCHEME, serve)
context.get_security_manager().register_uri_scheme_as_secure(SCHEME)
view = WebKit2.WebView(web_context=context)
window = Gtk.OffscreenWindow()
window.add(view)
window.show_all()
outcome = {'saved': False}


def stored_on_disk():
    wanted = (value.encode('utf-8'), value.encode('utf-16-le'))
    for root, folders, files in os.walk(folder):
        if root == folder and 'cache' in folders:
            folders.remove('cache')  # the page's own text, which holds the value too
        for name in files:
            try:
                with open(os.path.join(root, name), 'rb') as file:
                    content = file.read()
            except OSError:
                continue
            if any(form in content for form in wanted):
                return True
    return False


def quit_once_stored():
    if not stored_on_disk():
        return True  # look again
    outcome['saved'] = True
    Gtk.main_quit()
    return False


def on_title(*_):
    if view.get_title() == 'saved':
        GLib.timeout_add(LOOK_MS, quit_once_stored)
    elif view.get_title() == 'failed':
        Gtk.main_quit()


view.connect('notify::title', on_title)
GLib.timeout_add(GIVE_UP_MS, Gtk.main_quit)
view.load_uri(START_PAGE)
Gtk.main()
window.destroy()
sys.exit(0 if outcome['saved'] else 1)
