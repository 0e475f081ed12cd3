#!/usr/bin/env python3
"""The accessibility tree of a running program, as a screen reader reads it (AT-SPI).

  a11y.py texts PID          every name, description and text of the program's objects
                             on the screen, one "ROLE<TAB>TEXT" line each
  a11y.py press PID NAME     presses the first object on the screen named NAME (a button,
                             a tab, a menu item); fails when there is none
  a11y.py tabs PID           the names of the page tabs on the screen, one a line
  a11y.py tab PID            the name of the page tab shown now
  a11y.py focused PID        the role and name of the object that has the keyboard focus
                             ("ROLE<TAB>NAME"); fails when none has it
  a11y.py focused-all PID    every object that says it has the keyboard focus, one
                             "ROLE<TAB>NAME" line each (Qt marks a view's current cell and
                             a tab widget's current tab as well)
  a11y.py unnamed PID        the controls on the screen that take the keyboard focus and
                             have no name a screen reader could say, one "ROLE<TAB>PATH"
                             line each (PATH: the named objects above it); fails when
                             there is one
  a11y.py controls PID       the controls and list items on the screen as a screen reader
                             reads them, one "ROLE<TAB>NAME<TAB>STATES" line each (STATES:
                             those of checked, selected, focusable, enabled it has, by ",")
  a11y.py place PID NAME     where the first object on the screen named NAME lies on the
                             screen: "X Y WIDTH HEIGHT"; fails when there is none
  a11y.py menu PID [NAME]    waits (10 s at most) for an item of one of the program's popup
                             menus to take the focus (press a key in the menu), prints the
                             texts of that menu and its items like `texts`, and presses its
                             item named NAME when given; fails when no item took the focus
                             or there is no NAME; with A11Y_READY=FILE set, it makes FILE
                             once it listens for the focus

Popup menus are not children of the program in the tree: they are reached through the
item that takes the keyboard focus, as a screen reader reaches them.
"""
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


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


# Roles of the objects a user works with: each needs a name to be told apart.
CONTROLS = {
    Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.CHECK_BOX, Atspi.Role.RADIO_BUTTON,
    Atspi.Role.COMBO_BOX, Atspi.Role.TEXT, Atspi.Role.ENTRY, Atspi.Role.PASSWORD_TEXT, Atspi.Role.SPIN_BUTTON,
    Atspi.Role.SLIDER, Atspi.Role.PAGE_TAB, Atspi.Role.LINK, Atspi.Role.MENU_ITEM, Atspi.Role.LIST,
    Atspi.Role.TABLE, Atspi.Role.TREE, Atspi.Role.TREE_TABLE,
}


def has_state(obj, state):
    try:
        return obj.get_state_set().contains(state)
    except GLib.Error:
        return False


def path_of(obj):
    names = []
    parent = obj.get_parent()
    while parent is not None and parent.get_role() != Atspi.Role.APPLICATION:
        if parent.get_name():
            names.append(parent.get_name())
        parent = parent.get_parent()
    return " < ".join(names) or "(top)"


def print_texts(objects):
    for obj in objects:
        for value in texts(obj):
            print(f"{obj.get_role_name()}\t{' '.join(value.split())}")


def focused_menu(pid, seconds):
    """The popup menu of the program `pid` whose item takes the focus first."""
    found = []

    def focused(event):
        try:
            if not event.detail1 or event.source.get_application().get_process_id() != pid:
                return
            menu = event.source.get_parent()
            if menu is not None and menu.get_role() in (Atspi.Role.MENU, Atspi.Role.POPUP_MENU):
                found.append(menu)
                Atspi.event_quit()
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(focused)
    listener.register("object:state-changed:focused")
    if os.environ.get("A11Y_READY"):
        open(os.environ["A11Y_READY"], "w").close()
    GLib.timeout_add(int(seconds * 1000), lambda: Atspi.event_quit() or False)
    Atspi.event_main()
    listener.deregister("object:state-changed:focused")
    return found[0] if found else None


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    app = program(pid)
    if app is None:
        print(f"no accessible program with pid {pid}", file=sys.stderr)
        return 1
    if command == "texts":
        print_texts(walk(app))
        return 0
    if command == "menu":
        menu = focused_menu(pid, 10)
        if menu is None:
            print("no item of a popup menu took the focus", file=sys.stderr)
            return 1
        items = [menu.get_child_at_index(i) for i in range(menu.get_child_count())]
        print_texts([menu] + [item for item in items if item is not None])
        if len(sys.argv) < 4:
            return 0
        for item in items:
            if item is not None and item.get_name() == sys.argv[3]:
                Atspi.Action.do_action(item.get_action_iface(), 0)
                return 0
        print(f"no item named {sys.argv[3]!r} in the menu", file=sys.stderr)
        return 1
    if command == "controls":
        told = ((Atspi.StateType.CHECKED, "checked"), (Atspi.StateType.SELECTED, "selected"),
                (Atspi.StateType.FOCUSABLE, "focusable"), (Atspi.StateType.ENABLED, "enabled"))
        for obj in walk(app):
            if obj.get_role() not in CONTROLS | {Atspi.Role.LIST_ITEM}:
                continue
            states = ",".join(word for state, word in told if has_state(obj, state))
            name = " ".join((obj.get_name() or "").split())
            print(f"{obj.get_role_name()}\t{name}\t{states}")
        return 0
    if command == "tabs":
        for obj in walk(app):
            if obj.get_role() == Atspi.Role.PAGE_TAB:
                print(obj.get_name())
        return 0
    if command == "tab":
        for obj in walk(app):
            # Qt marks the current tab "focused", whether the keyboard is on the tab bar or not.
            current = has_state(obj, Atspi.StateType.SELECTED) or has_state(obj, Atspi.StateType.FOCUSED)
            if obj.get_role() == Atspi.Role.PAGE_TAB and current:
                print(obj.get_name())
                return 0
        print("no page tab is selected", file=sys.stderr)
        return 1
    if command == "focused":
        for obj in walk(app):
            if has_state(obj, Atspi.StateType.FOCUSED):
                print(f"{obj.get_role_name()}\t{obj.get_name()}")
                return 0
        print("nothing has the focus", file=sys.stderr)
        return 1
    if command == "focused-all":
        for obj in walk(app):
            if has_state(obj, Atspi.StateType.FOCUSED):
                print(f"{obj.get_role_name()}\t{obj.get_name()}")
        return 0
    if command == "unnamed":
        found = 0
        for obj in walk(app):
            if obj.get_role() not in CONTROLS or not has_state(obj, Atspi.StateType.FOCUSABLE):
                continue
            if not (obj.get_name() or "").strip():
                print(f"{obj.get_role_name()}\t{path_of(obj)}")
                found += 1
        return 1 if found else 0
    if command == "place":
        for obj in walk(app):
            if obj.get_name() != sys.argv[3] or obj.get_component_iface() is None:
                continue
            box = Atspi.Component.get_extents(obj.get_component_iface(), Atspi.CoordType.SCREEN)
            print(f"{box.x} {box.y} {box.width} {box.height}")
            return 0
        print(f"nothing named {sys.argv[3]!r} on the screen", file=sys.stderr)
        return 1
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
