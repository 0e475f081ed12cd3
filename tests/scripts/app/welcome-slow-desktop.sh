#!/usr/bin/env bash
# The welcome window on a desktop whose xdg-settings takes 3 s a call, as a busy one
# does: the window polls the default-browser status all the while it is shown (read from
# mimeapps.list, without the helper). When another program makes QuillGate the default,
# the window turns ready before any helper call begun after the change has ended; Quit
# from the tray menu ends the process before a helper call it left running ends.
# Screenshots are kept in BUILD/test-artifacts/welcome-slow-*.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox trayer xdotool import
tray=""
trap "end_session app tray wm xserver" EXIT
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/welcome-slow-failure.png" 2>/dev/null || true
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  [ -f "$QG_TMP/xdg-settings.log" ] && sed 's/^/  xdg-settings: /' "$QG_TMP/xdg-settings.log" | tail -20
  exit 1
}

# The stand-in: 3 s a call, then the answer of that moment, from a file the script
# writes as "another program" would. Each call's start and end are logged, in the order
# they happen, with the script's own marks in between.
echo fakebrowser.desktop >"$QG_TMP/default-browser"
cat >"$QG_TMP/bin/xdg-settings" <<SCRIPT
#!/bin/sh
echo "start \$\$ \$1 \$2" >>"$QG_TMP/xdg-settings.log"
sleep 3
case "\$1 \$2" in
  "get default-web-browser") cat "$QG_TMP/default-browser" ;;
  "set default-web-browser") printf '%s\n' "\$3" >"$QG_TMP/default-browser" ;;
  "get default-url-scheme-handler") echo fakemail.desktop ;;
  *) exit 2 ;;
esac
echo "end \$\$ \$1 \$2" >>"$QG_TMP/xdg-settings.log"
SCRIPT
chmod +x "$QG_TMP/bin/xdg-settings"
export PATH="$QG_TMP/bin:$PATH"
touch "$QG_TMP/xdg-settings.log"
mark() { echo "mark $1" >>"$QG_TMP/xdg-settings.log"; }
# The helper calls begun after the mark `$1` that have ended, one a line.
ended_after() {
  awk -v mark="mark $1" '$0 == mark { after = 1 } after && $1 == "start" { begun[$2] = 1 }
    after && $1 == "end" && begun[$2] { print }' "$QG_TMP/xdg-settings.log"
}
# The helper calls that have ended since the mark `$1`, one a line.
any_ended_after() {
  awk -v mark="mark $1" '$0 == mark { after = 1 } after && $1 == "end" { print }' "$QG_TMP/xdg-settings.log"
}

# Installed into a data folder of the session, so that the desktop knows its entry. The
# status is read from mimeapps.list (GIO); the stand-in above is what writing would run.
cmake --install "$build" --prefix "$QG_TMP/usr" >/dev/null
export XDG_DATA_DIRS="$QG_TMP/usr/share:${XDG_DATA_DIRS:-/usr/share}"
quillgate="$QG_TMP/usr/bin/quillgate"
defaults() { printf '[Default Applications]\nx-scheme-handler/http=%s\nx-scheme-handler/https=%s\n' "$1" "$1"; }
defaults fakebrowser.desktop >"$XDG_CONFIG_HOME/mimeapps.list"

# A first start: the welcome window comes; the old default-browser question does not.
printf '[General]\ndefaultBrowserCheckDisabled=true\n' >"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
start_xvfb 1024x768 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
# Without a session bus Qt docks its icon into the X tray.
DBUS_SESSION_BUS_ADDRESS=disabled: "$quillgate" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
welcome=$(window_named "Welcome to QuillGate") || fail "no welcome window"
height_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }
height_changed() { [ "$(height_of "$1")" != "$2" ]; }
sleep 0.5
setup_height=$(height_of "$welcome")
screenshot "$artifacts/welcome-slow-setup.png"

# 1. QuillGate made the default elsewhere: the window's next read sees it.
defaults quillgate.desktop >"$XDG_CONFIG_HOME/mimeapps.list.new"
mark changed
mv "$XDG_CONFIG_HOME/mimeapps.list.new" "$XDG_CONFIG_HOME/mimeapps.list"
wait_until height_changed "$welcome" "$setup_height" || fail "the window stayed in its set-up state"
waited=$(ended_after changed)
[ -z "$waited" ] || fail "the window turned ready only after a helper call: $waited"
screenshot "$artifacts/welcome-slow-ready.png"

# 2. Quit from the tray menu: the process ends without waiting for a helper call.
start_tray || fail "trayer did not come up"
wait_until tray_docked || fail "no icon was docked in the tray"
sleep 1  # the icon's window is mapped and painted: it is no menu
open_tray_menu "$app" || fail "no tray menu opened"
xdotool key Up  # from no item up to the last one, "Quit QuillGate"
sleep 0.5
screenshot "$artifacts/welcome-slow-quit.png"
mark quit
xdotool key Return
wait_until ended "$app" || fail "quillgate did not end after Quit"
waited=$(any_ended_after quit)
status=0
wait "$app" || status=$?
app=""
echo "ended after Quit, status $status"
[ "$status" = 0 ] || fail "quillgate ended with status $status after Quit"
[ -z "$waited" ] || fail "quillgate ended only after a helper call it had running: $waited"
left() { pgrep -f "$QG_TMP/bin/xdg-settings" >/dev/null; }
! left || fail "a stand-in xdg-settings outlived quillgate"
echo "welcome-slow-desktop: 2 passed, 0 failed"
