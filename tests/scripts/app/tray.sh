#!/usr/bin/env bash
# The tray icon on a private X server with a system tray (trayer) and a window manager
# (openbox), as a user meets it: the icon is docked in the tray, a click opens its menu,
# and the "Open Browser" submenu starts the fake browser without a link.
# Screenshots are kept in BUILD/test-artifacts/tray-*.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox trayer xdotool import
tray=""
trap "end_session app tray wm xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }


start_xvfb 800x600 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"

# Without a session bus there is no StatusNotifierItem host: Qt docks into the X tray
# once one comes up.
DBUS_SESSION_BUS_ADDRESS=disabled: "$quillgate" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
# The tray comes up after the application.
wait_until listening || fail "the application did not start"
start_tray || fail "trayer did not come up"
wait_until tray_docked || fail "no icon was docked in the tray"
sleep 1  # the first paint
import -window root "$artifacts/tray-icon.png"

# A right click on the icon opens the menu at the pointer.
open_tray_menu "$app" || { import -window root "$artifacts/tray-menu.png"; fail "no menu opened"; }
sleep 0.5  # the paint
import -window root "$artifacts/tray-menu.png"
# Down to "Open Browser" (after "Make QuillGate the Default Browser…", "Open URL…" and the
# clipboard item), into its submenu, and its first item.
xdotool key Down
sleep 0.2
xdotool key Down Down Down
sleep 0.2
xdotool key Right
wait_until windows_shown "$app" $((windows_before + 2)) || { import -window root "$artifacts/tray-open-browser.png"; fail "no submenu opened"; }
sleep 0.5  # the paint
import -window root "$artifacts/tray-open-browser.png"
xdotool key Return

wait_for_calls 1 || fail "the fake browser was not started from the menu"
args=$(cat "$QG_TMP"/calls/*.args)
[ -z "$args" ] || fail "the browser was started with a link: $args"
echo "tray: 3 passed, 0 failed"
