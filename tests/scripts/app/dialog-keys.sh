#!/usr/bin/env bash
# Return in the windows that make, send or change something, driven by keys alone on a
# private X server with a window manager, a tray and the accessibility bus: the button
# that has the focus (as the accessibility tree reports it) is the one Return presses.
# The welcome window's "Later" and "Import from Velja…" leave the default browser as it
# is, its ready state's "Open Settings" opens the settings (whose tabs Ctrl+PageDown and
# Ctrl+PageUp step through); the crash offer's "Not Now"
# and the problem report's "Cancel" send nothing, its "Send by Email…" does. Every
# window on the way has a name for each control that takes the focus.
# Screenshots: BUILD/test-artifacts/keys-*.png.
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox trayer xdotool import xdg-settings
tray=""
trap "end_session app tray wm xserver" EXIT
need_a11y
rm -f "$artifacts"/keys-*
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/keys-failure.png" 2>/dev/null || true
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

add_quillgate_entry
add_fake_mail  # it records the link it is given
add_browser_types fakebrowser
xdg-settings set default-web-browser fakebrowser.desktop
is_default() { [ "$(xdg-settings get default-web-browser 2>/dev/null)" = quillgate.desktop ]; }
# A copy of Velja's settings where it keeps them (its content does not matter here).
velja="$HOME/Library/Containers/com.tolvaskar.Velja/Data/Library/Preferences/com.tolvaskar.Velja.plist"
mkdir -p "$(dirname "$velja")"
echo 'not a property list' >"$velja"
# A first start: only the old default-browser question answered, and the import offered
# once already (the welcome window's offer stays).
printf '[General]\ndefaultBrowserCheckDisabled=true\nveljaImportOffered=true\n' >"$XDG_CONFIG_HOME/quillgate/quillgate.ini"

start_xvfb 1024x768 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

start_app() {
  "$quillgate" --foreground >"$QG_TMP/app.out" 2>>"$QG_TMP/app.err" &
  app=$!
}
# Fails when a control of the windows shown now takes the focus without a name.
all_named() {
  "$py" "$a11y" unnamed "$app" >"$QG_TMP/unnamed" ||
    fail "$1: controls without a name:"$'\n'"$(cat "$QG_TMP/unnamed")"
}
active_named() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]; }
# Whether the window is no longer shown (another of the program's may have its title).
gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
shoot() { sleep 0.3; screenshot "$artifacts/keys-$1.png" || fail "$1: the screenshot stayed empty"; }
mimeapps() { cat "$XDG_CONFIG_HOME/mimeapps.list"; }
# Fails when Return on BUTTON went on to send a report: a note about the e-mail, the mail
# program given it, a copy in Downloads (what sending does without a report service).
sent_nothing() {
  sleep 2  # the time a Send takes to show its note on a busy machine
  ! holds "Your email app opens with the report" || fail "Return on \"$1\" went on to send a report"
  [ ! -e "$QG_TMP/mail.args" ] || fail "Return on \"$1\" handed a report to the mail program"
  [ -z "$(ls -A "$HOME/Downloads" 2>/dev/null)" ] || fail "Return on \"$1\" copied a report to Downloads"
}
before=$(mimeapps)

# 1. The welcome window: "Later" closes it and changes nothing.
start_app
welcome=$(window_named "Welcome to QuillGate") || fail "no welcome window after the first start"
wait_until holds "Import from Velja" || fail "the welcome window offers no import"
shoot welcome-setup
all_named "the welcome window"
focus_window "$welcome" || fail "the welcome window did not get the focus"
tab_to "Later" || fail "Tab did not reach \"Later\""
xdotool key Return
wait_until gone "$welcome" || fail "Return on \"Later\" did not close the window"
[ "$(mimeapps)" = "$before" ] || fail "Return on \"Later\" changed the default applications: $(mimeapps)"
! is_default || fail "Return on \"Later\" made QuillGate the default browser"
stop_instance
app=""

# 2. "Import from Velja…" starts the import (its copy cannot be read: an alert says so).
start_app
welcome=$(window_named "Welcome to QuillGate") || fail "no welcome window after the second start"
focus_window "$welcome" || fail "the welcome window did not get the focus"
tab_to "Import from Velja…" || fail "Tab did not reach \"Import from Velja…\""
xdotool key Return
wait_until holds "Could not import from Velja" || fail "Return on \"Import from Velja…\" started no import"
wait_until active_named QuillGate || fail "the import's alert is not the active window"
alert=$(xdotool getactivewindow)
shoot import-alert
[ "$(mimeapps)" = "$before" ] || fail "Return on \"Import from Velja…\" changed the default applications"
focus_window "$alert" || fail "the import's alert did not get the focus"
xdotool key Escape
wait_until gone "$alert" || fail "Escape did not close the import's alert"

# 3. Made the default elsewhere, the window turns to its ready state: "Open Settings" opens them.
add_browser_types quillgate
xdg-settings set default-web-browser quillgate.desktop
wait_until holds "QuillGate is your default browser." || fail "the window did not turn to its ready state"
shoot welcome-ready
all_named "the welcome window's ready state"
focus_window "$welcome" || fail "the welcome window did not get the focus again"
tab_to "Open Settings" || fail "Tab did not reach \"Open Settings\""
xdotool key Return
settings=$(window_named "QuillGate Settings") || fail "Return on \"Open Settings\" opened no settings"
# Ctrl+PageDown and Ctrl+PageUp step through its tabs, from the last round to the first.
focus_window "$settings" || fail "the settings did not get the focus"
tab_is() { [ "$("$py" "$a11y" tab "$app" 2>/dev/null)" = "$1" ]; }
wait_until tab_is General || fail "the settings opened on another tab than General"
xdotool key ctrl+Next
wait_until tab_is Browsers || fail "Ctrl+PageDown did not turn to the next tab"
xdotool key ctrl+Prior ctrl+Prior
wait_until tab_is Log || fail "Ctrl+PageUp did not turn back to the last tab"
xdotool windowclose "$settings" 2>/dev/null || true

# 4. A crash; the next start offers its report: "Not Now" sends nothing.
kill -SEGV "$app"
wait "$app" 2>/dev/null || true
app=""
printf 'welcomeDismissed=true\n' >>"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
start_app
wait_until holds "QuillGate quit unexpectedly" || fail "the next start did not offer the crash report"
wait_until active_named QuillGate || fail "the crash offer is not the active window"
offer=$(xdotool getactivewindow)
shoot crash-offer
all_named "the crash offer"
focus_window "$offer" || fail "the crash offer did not get the focus"
tab_to "Not Now" || fail "Tab did not reach \"Not Now\""
xdotool key Return
wait_until gone "$offer" || fail "Return on \"Not Now\" did not close the offer"
sent_nothing "Not Now"

# 5. Report a Problem, from the tray menu: "Cancel" sends nothing, "Send by Email…" does.
asks_report() { holds "What happened (and what you expected):"; }
report_dialog() { open_report_dialog || fail "no problem report dialog: $(cat "$QG_TMP/menu.err")"; }
settings=$(shown_window_named "QuillGate Settings" || true)
[ -z "$settings" ] || xdotool windowclose "$settings"
start_tray || fail "trayer did not come up"
wait_until tray_docked || fail "no icon was docked in the tray"
report_dialog
shoot report
all_named "the problem report"
tab_to "Cancel" || fail "Tab did not reach \"Cancel\""
xdotool key Return
wait_until eval '! asks_report' || fail "Return on \"Cancel\" did not close the dialog"
sent_nothing "Cancel"

report_dialog
tab_to "Send by Email…" || fail "Tab did not reach \"Send by Email…\""
xdotool key Return
wait_until holds "Your email app opens with the report" || fail "Return on \"Send by Email…\" wrote no e-mail"
xdotool key Return  # the note's OK
wait_until test -s "$QG_TMP/mail.args" || fail "the mail program was not given the report"
echo "dialog keys: 5 passed, 0 failed"
