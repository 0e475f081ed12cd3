#!/usr/bin/env bash
# Report a Problem where mail links reach no mail program, by keys on a private X server
# with openbox, a tray and the accessibility bus; xdg-open's fallback is a browser that
# fetches what it is given from a page server on 127.0.0.1:
# 1. no program takes mailto links;
# 2. QuillGate takes them (as Make Default for email links sets) and no mail program is
#    installed to hand them on to.
# Each time the dialog says the report is kept in a file, "Save Report" runs no xdg-open
# and no browser (the page server sees nothing), and the note says where the report is.
# 3. A mail program is set, and xdg-open takes 6 s to fail: the note says the email app
#    could not open, and where the report is.
# Screenshots: BUILD/test-artifacts/report-*.png.
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox trayer xdotool import xdg-open xdg-mime
tray=""
pages=""
trap "end_session app tray pages wm xserver" EXIT
need_a11y
rm -f "$artifacts"/report-*
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/report-failure.png" 2>/dev/null || true
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

# The page server: one line per request in $QG_TMP/pages.log.
cat >"$QG_TMP/pages.py" <<'PY'
import http.server, sys
class Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(sys.argv[1], "a") as log:
            log.write(self.path + "\n")
        self.send_response(200)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Pages)
print(server.server_port, flush=True)
server.serve_forever()
PY
python3 "$QG_TMP/pages.py" "$QG_TMP/pages.log" >"$QG_TMP/pages.port" &
pages=$!
wait_until test -s "$QG_TMP/pages.port" || fail "the page server did not start"
port=$(cat "$QG_TMP/pages.port")
# xdg-open's fallback for what no program takes: a browser that fetches it from the page
# server, as a browser that reads a mail link as a web address does.
cat >"$QG_TMP/bin/webbrowser" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" >>"$QG_TMP/browser.args"
python3 -c 'import sys, urllib.parse, urllib.request; urllib.request.urlopen("http://127.0.0.1:$port/?" + urllib.parse.quote(sys.argv[1]), timeout=10)' "\$1"
SCRIPT
chmod +x "$QG_TMP/bin/webbrowser"
export BROWSER="$QG_TMP/bin/webbrowser"
# xdg-open, recorded; with $QG_TMP/slow it fails after 6 s.
real_open=$(command -v xdg-open)
cat >"$QG_TMP/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" >>"$QG_TMP/xdg-open.args"
if [ -e "$QG_TMP/slow" ]; then sleep 6; exit 4; fi
exec "$real_open" "\$@"
SCRIPT
chmod +x "$QG_TMP/bin/xdg-open"
export PATH="$QG_TMP/bin:$PATH"
add_quillgate_entry

start_xvfb 1024x768 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$quillgate" --foreground >"$QG_TMP/app.out" 2>>"$QG_TMP/app.err" &
app=$!
start_tray || fail "trayer did not come up"
wait_until tray_docked || fail "no icon was docked in the tray"

# Chooses BUTTON of the report dialog after checking that its text holds SAYS, with the
# links ticked, then waits for the note that follows and checks that it holds NOTE.
report() {
  local name=$1 says=$2 button=$3 note=$4
  open_report_dialog || fail "$name: no problem report dialog: $(cat "$QG_TMP/menu.err")"
  xdotool type "Links open twice"
  holds "$says" || fail "$name: the dialog does not say \"$says\": $(cat "$QG_TMP/texts")"
  tab_to "Include my last 20 links and where they went (helps with routing problems; window titles are left out)" ||
    fail "$name: Tab did not reach the links box"
  xdotool key space
  screenshot "$artifacts/report-$name.png" || fail "$name: the screenshot stayed empty"
  tab_to "$button" || fail "$name: Tab did not reach \"$button\""
  xdotool key Return
  wait_until holds "$note" || fail "$name: no note \"$note\": $(cat "$QG_TMP/texts")"
  screenshot "$artifacts/report-$name-note.png" || fail "$name: the screenshot stayed empty"
}
# Fails unless the note names the report's file, which is there, and the address.
says_where() {
  local file
  file=$(grep -o "The report is at .*\.txt" "$QG_TMP/texts" | sed 's/^The report is at //') ||
    fail "$1: the note does not say where the report is: $(cat "$QG_TMP/texts")"
  [ -s "$file" ] || fail "$1: no report at $file"
  grep -qF "Links open twice" "$file" || fail "$1: the report at $file lacks the description"
  grep -qF "support@" "$QG_TMP/texts" || fail "$1: the note names no address"
  xdotool key Return  # the note's OK
  wait_until eval '! holds "The report is at"' || fail "$1: the note did not close"
}
# Fails when anything was handed on: to xdg-open, to a browser, to the page server.
nothing_handed_on() {
  sleep 2  # what a hand-off would start is given the time to show
  local found=""
  [ ! -e "$QG_TMP/xdg-open.args" ] || found+=$'\n'"xdg-open was given: $(cut -c1-120 "$QG_TMP/xdg-open.args")"
  [ ! -e "$QG_TMP/browser.args" ] || found+=$'\n'"a browser was given: $(cut -c1-120 "$QG_TMP/browser.args")"
  [ ! -s "$QG_TMP/pages.log" ] || found+=$'\n'"the page server was asked for: $(cut -c1-120 "$QG_TMP/pages.log")"
  [ -z "$found" ] || fail "$1: the report was handed on:$found"
}

# 1. No program takes mail links.
[ -z "$(xdg-mime query default x-scheme-handler/mailto)" ] || fail "a mail program is set"
report no-handler "No email app is set up, so nothing is sent" "Save Report" "No email app is set up"
says_where no-handler
nothing_handed_on no-handler

# 2. QuillGate takes them, with no mail program to hand them on to.
sed -i 's|^MimeType=.*|MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;|' \
  "$XDG_DATA_HOME/applications/quillgate.desktop"
xdg-mime default quillgate.desktop x-scheme-handler/mailto
report quillgate-handler "No email app is set up, so nothing is sent" "Save Report" "No email app is set up"
says_where quillgate-handler
nothing_handed_on quillgate-handler

# 3. A mail program, and an xdg-open that takes 6 s to fail.
add_fake_mail
touch "$QG_TMP/slow"
report slow-failure "Your email app (Fake Mail) opens a message to support@" "Send by Email…" \
  "Could not open your email app"
says_where slow-failure
grep -q '^mailto:support@' "$QG_TMP/xdg-open.args" || fail "xdg-open was not given the report"
[ ! -e "$QG_TMP/browser.args" ] && [ ! -s "$QG_TMP/pages.log" ] || fail "the report reached a browser"
echo "report without mail: 3 passed, 0 failed"
