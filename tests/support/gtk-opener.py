#!/usr/bin/python3
# A GTK 3 program that opens one link through GIO, as GTK programs do: once its window
# is the active one, Gtk.show_uri_on_window hands the link to the desktop's default
# browser. It stays open until it is ended.
# Usage: gtk-opener.py APPLICATION-ID TITLE LINK   (APPLICATION-ID "-": none)
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

application_id, title, link = sys.argv[1:4]
application = Gtk.Application(
    application_id=None if application_id == "-" else application_id, flags=Gio.ApplicationFlags.NON_UNIQUE
)
opened = False


def open_once(window, _property):
    global opened
    if opened or not window.is_active():
        return
    opened = True
    Gtk.show_uri_on_window(window, link, Gdk.CURRENT_TIME)


def activate(app):
    window = Gtk.ApplicationWindow(application=app, title=title)
    window.set_default_size(320, 200)
    window.add(Gtk.Label(label=title))
    window.connect("notify::is-active", open_once)
    window.show_all()


application.connect("activate", activate)
application.run([sys.argv[0]])
