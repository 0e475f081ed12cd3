#!/usr/bin/env python3
"""The accessibility tree of a running program, as a screen reader reads it (AT-SPI).

  a11y.py texts PID          every name, description and text of the program's objects
                             on the screen, one "ROLE<TAB>TEXT" line each
  a11y.py press PID NAME     presses the first object on the screen named NAME (a button,
                             a tab, a menu item); fails when there is none
  a11y.py tabs PID           the names of the page tabs on the screen, one a line
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def program(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def showing(obj):
    try:
        return obj.get_state_set().contains(Atspi.StateType.SHOWING)
    except gi.repository.GLib.Error:
        return False


def walk(obj, depth=0):
    """The objects on the screen below `obj`, depth first."""
    if obj is None or depth > 60:
        return
    try:
        count = obj.get_child_count()
    except gi.repository.GLib.Error:
        return
    for i in range(count):
        child = obj.get_child_at_index(i)
        if child is None:
            continue
        if child.get_role() != Atspi.Role.FRAME and not showing(child):
            continue
        yield child
        yield from walk(child, depth + 1)


def texts(obj):
    out = []
    for value in (obj.get_name(), obj.get_description()):
        if value:
            out.append(value)
    text = obj.get_text_iface()
    if text is not None:
        value = Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
        if value and value not in out:
            out.append(value)
    return out


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    app = program(pid)
    if app is None:
        print(f"no accessible program with pid {pid}", file=sys.stderr)
        return 1
    if command == "texts":
        for obj in walk(app):
            for value in texts(obj):
                print(f"{obj.get_role_name()}\t{' '.join(value.split())}")
        return 0
    if command == "tabs":
        for obj in walk(app):
            if obj.get_role() == Atspi.Role.PAGE_TAB:
                print(obj.get_name())
        return 0
    if command == "press":
        for obj in walk(app):
            if obj.get_name() != sys.argv[3]:
                continue
            action = obj.get_action_iface()
            if action is None or Atspi.Action.get_n_actions(action) == 0:
                continue
            Atspi.Action.do_action(action, 0)
            return 0
        print(f"nothing named {sys.argv[3]!r} to press", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
