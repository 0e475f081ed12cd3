#!/usr/bin/python3
# A GTK 3 program that opens one link through GIO, as GTK programs do: once its window
# is the active one, Gtk.show_uri_on_window hands the link to the desktop's default
# browser. It stays open until it is ended.
# Usage: gtk-opener.py APPLICATION-ID TITLE LINK   (APPLICATION-ID "-": none)
# With QG_HELD_MIDDLE=N it opens N links instead, LINK-1 to LINK-N one after the other, each
# launched as GIO launches the default browser (its startup id, a double fork) but through
# a middle process that lingers half-gone until the browser's process has ended: as the
# middle process of a big program does while the kernel tears it down.
import os
import platform
import sys
import threading

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

application_id, title, link = sys.argv[1:4]
application = Gtk.Application(
    application_id=None if application_id == "-" else application_id, flags=Gio.ApplicationFlags.NON_UNIQUE
)
opened = False
held = int(os.environ.pop("QG_HELD_MIDDLE", "0"))


def launch_held(window, uri, then):
    info = Gio.AppInfo.get_default_for_uri_scheme("https")
    context = window.get_display().get_app_launch_context()
    startup_id = context.get_startup_notify_id(info, [Gio.File.new_for_uri(uri)])
    executable = info.get_executable()
    middle = os.fork()
    if middle == 0:
        launched = os.fork()
        if launched == 0:
            env = dict(os.environ, DESKTOP_STARTUP_ID=startup_id or "",
                       GIO_LAUNCHED_DESKTOP_FILE=info.get_filename() or "",
                       GIO_LAUNCHED_DESKTOP_FILE_PID=str(os.getpid()))
            os.execvpe(executable, [executable, uri], env)

        def wait_for_launched():
            os.waitpid(launched, 0)
            os._exit(0)

        threading.Thread(target=wait_for_launched).start()
        # The first thread ends alone (the exit system call, not exit_group): the kernel
        # shows the process as a zombie whose program can no longer be read, and the
        # launched process stays its child.
        import ctypes
        ctypes.CDLL(None).syscall({"x86_64": 60, "aarch64": 93}.get(platform.machine(), 60), 0)
    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, middle, lambda *_: then())


def open_held(window, number):
    if number <= held:
        launch_held(window, f"{link}-{number}", lambda: open_held(window, number + 1))


def open_once(window, _property):
    global opened
    if opened or not window.is_active():
        return
    opened = True
    if held:
        open_held(window, 1)
    else:
        Gtk.show_uri_on_window(window, link, Gdk.CURRENT_TIME)


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title=title)
    window.set_default_size(320, 200)
    window.add(Gtk.Label(label=title))
    window.connect("notify::is-active", open_once)
    window.show_all()


application.connect("activate", activate)
application.run([sys.argv[0]])
