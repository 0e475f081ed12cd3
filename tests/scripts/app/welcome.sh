#!/usr/bin/env bash
# The first start as a user meets it, on a private X server with a window manager:
# the welcome window comes up in its set-up state; its default button makes QuillGate
# the default browser in the private XDG tree and the window turns to its ready state
# by itself; another browser made the default elsewhere turns it back. Then a crash:
# a fatal signal leaves a report in the data folder's "crashes", the next start offers
# it, and without a report service "Send" hands it to the mail program as a mailto
# link, with a copy in the download folder.
# Screenshots are kept in BUILD/test-artifacts/welcome-*.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox xdotool import xdg-settings
trap "end_session app wm xserver" EXIT
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/welcome-failure.png" 2>/dev/null || true
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}

# A first start: nothing answered yet but the old default-browser question.
printf '[General]\ndefaultBrowserCheckDisabled=true\n' >"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
add_quillgate_entry
add_fake_mail  # it records the link it is given
# The entries hold what the default button's xdg-settings would add to them.
add_browser_types quillgate
add_browser_types fakebrowser
xdg-settings set default-web-browser fakebrowser.desktop
is_default() { [ "$(xdg-settings get default-web-browser 2>/dev/null)" = quillgate.desktop ]; }
! is_default || fail "QuillGate is the default browser before the test"

start_xvfb 1024x768 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"

start_app() {
  "$quillgate" >"$QG_TMP/app.out" 2>>"$QG_TMP/app.err" &
  app=$!
}
height_of() { xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: [0-9]*x\([0-9]*\).*/\1/p'; }
# Whether the window's height is no longer $2.
height_changed() { [ "$(height_of "$1")" != "$2" ]; }

# 1. The first start shows the welcome window in its set-up state.
start_app
welcome=$(window_named "Welcome to QuillGate") || fail "no welcome window after the first start"
sleep 0.5
setup_height=$(height_of "$welcome")
import -window root "$artifacts/welcome-setup.png"

# 2. Return presses "Make QuillGate the Default Browser": the desktop names QuillGate
# as its browser and the window turns to its ready state within the poll.
focus_window "$welcome" || fail "the welcome window did not get the focus"
xdotool key Return
wait_until is_default || fail "Make Default did not make QuillGate the default browser"
named=$(date +%s%N)
wait_until height_changed "$welcome" "$setup_height" || fail "the window stayed in its set-up state"
echo "ready state $(( ($(date +%s%N) - named) / 1000000 )) ms after the desktop named QuillGate"
sleep 0.3
import -window root "$artifacts/welcome-ready.png"
ready_height=$(height_of "$welcome")

# 3. Another browser made the default elsewhere turns it back.
# xdg-settings names QuillGate before it is through (on a busy machine, seconds before):
# the default is changed elsewhere only once it has ended, or it would fail in the middle.
setting() { pgrep -f "xdg-settings set default-web-browser quillgate.desktop" >/dev/null; }
wait_until eval '! setting' || fail "xdg-settings did not end"
xdg-settings set default-web-browser fakebrowser.desktop
wait_until height_changed "$welcome" "$ready_height" || fail "the window stayed in its ready state"
[ "$(height_of "$welcome")" = "$setup_height" ] || fail "the window did not come back to its set-up state"

# 4. Closing the window (Escape) hides it and stores nothing.
focus_window "$welcome" || fail "the welcome window did not get the focus again"
xdotool key Escape
wait_until no_window --pid "$app" --name "^Welcome" || fail "Escape did not close the window"
! grep -q welcomeDismissed "$XDG_CONFIG_HOME/quillgate/quillgate.ini" || fail "closing the window stored an answer"

# 5. A fatal signal: the handler writes a report, the signal still ends the process.
kill -SEGV "$app"
status=0
wait "$app" || status=$?
app=""
[ "$status" = 139 ] || fail "quillgate ended with $status after SIGSEGV, not by the signal"
report=$(ls "$QUILLGATE_HOME"/crashes/Quillgate-*.crash 2>/dev/null | head -1)
[ -n "$report" ] || fail "no crash report in $QUILLGATE_HOME/crashes"
grep -q '^Signal: 11 (SIGSEGV)' "$report" || fail "the report names no SIGSEGV: $(cat "$report")"
grep -q '^Backtrace (module +offset):' "$report" || fail "the report has no backtrace"
# Started as quillgate, it runs as quillgate-gui: the report names what ran.
grep -q '^Program: .*/quillgate-gui$' "$report" || fail "the report names another program: $(cat "$report")"
grep -q '^lastCrashReportCheck=' "$XDG_CONFIG_HOME/quillgate/quillgate.ini" ||
  fail "the first start did not note the time of its crash-report check"

# 6. The next start offers the report; without a report service "Send" writes an e-mail.
# (The welcome window is dismissed this time, so that it does not take the typing.)
printf 'welcomeDismissed=true\n' >>"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
start_app
offer=$(window_named "QuillGate") || fail "the next start did not offer the crash report"
sleep 0.5
import -window root "$artifacts/welcome-crash-offer.png"
focus_window "$offer" || fail "the crash report offer did not get the focus"
xdotool type "Clicked a link in the tray menu"
xdotool key Tab Return  # to the address field, whose Return presses Send
note=$(window_named QuillGate "$offer") || fail "no note about the e-mail"
sleep 0.3  # the paint
import -window root "$artifacts/welcome-mail-note.png"
focus_window "$note" || fail "the note about the e-mail did not get the focus"
xdotool key Return
wait_until test -s "$QG_TMP/mail.args" || fail "the mail program was not given the report"
copy="$HOME/Downloads/$(basename "$report")"
[ -f "$copy" ] || fail "no copy of the report in $HOME/Downloads"
python3 - "$(cat "$QG_TMP/mail.args")" "$report" <<'PY' || fail "the mailto link does not carry the report"
import sys, urllib.parse as u
link = u.urlsplit(sys.argv[1])
assert link.scheme == "mailto", link
fields = u.parse_qs(link.query)
assert fields["subject"] == ["QuillGate crash report"], fields["subject"]
body = fields["body"][0]
assert body.startswith("Clicked a link in the tray menu\n\n"), body[:200]
assert open(sys.argv[2]).read()[:4000 - len(body.split("---")[0])] in body
PY
echo "welcome: 6 passed, 0 failed"
