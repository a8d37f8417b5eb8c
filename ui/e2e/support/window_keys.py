#!/usr/bin/python3
# Presses keys in the desktop window on the X display named by DISPLAY, for the
# window benchmark: the keys come from the X server's test extension, so they take
# the way a user's keys take (server, the window's process, the web process).
#
# Reads one command a line from standard input and answers "ok" (or "error: ...")
# once the X server has taken it:
#   focus <window title>   gives the keyboard focus to the top-level window of that title
#   key <keysym name>      presses and releases the key (j, space, BackSpace, ...)
import ctypes
import sys
import time

x11 = ctypes.CDLL('libX11.so.6')
xtst = ctypes.CDLL('libXtst.so.6')

Window = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

REVERT_TO_PARENT = 2
CURRENT_TIME = 0
# The window may still be on its way when asked for.
FIND_LIMIT_S = 30

display = x11.XOpenDisplay(None)
if not display:
    sys.exit('cannot open the display')


def top_level_named(title):
    root, parent = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    found = None
    for index in range(count.value):
        name = ctypes.c_char_p()
        if x11.XFetchName(display, children[index], ctypes.byref(name)) and name.value is not None:
            if name.value.decode(errors='replace') == title:
                found = children[index]
            x11.XFree(name)
    if children:
        x11.XFree(children)
    return found


def focus(title):
    give_up = time.monotonic() + FIND_LIMIT_S
    while (window := top_level_named(title)) is None:
        if time.monotonic() > give_up:
            raise RuntimeError(f'no window titled "{title}"')
        time.sleep(0.1)
    x11.XSetInputFocus(display, window, REVERT_TO_PARENT, CURRENT_TIME)


def press(name):
    keysym = x11.XStringToKeysym(name.encode())
    keycode = x11.XKeysymToKeycode(display, keysym) if keysym else 0
    if keycode == 0:
        raise RuntimeError(f'no key for "{name}"')
    xtst.XTestFakeKeyEvent(display, keycode, True, CURRENT_TIME)
    xtst.XTestFakeKeyEvent(display, keycode, False, CURRENT_TIME)


for line in sys.stdin:
    command, _, argument = line.rstrip('\n').partition(' ')
    try:
        if command == 'focus':
            focus(argument)
        elif command == 'key':
            press(argument)
        else:
            raise RuntimeError(f'unknown command "{command}"')
        x11.XSync(display, False)
        print('ok', flush=True)
    except RuntimeError as error:
        print(f'error: {error}', flush=True)
