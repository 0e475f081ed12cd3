#!/usr/bin/env bash
# The front-tab bounce with a real Chromium on a private X server: Chromium, started
# through /usr/bin/chromium with a DevTools port, shows a page and is in front;
# Ctrl+Alt+B offers that page in the picker (screenshot kept in
# BUILD/test-artifacts/picker-bounce.png) with Chromium as its source, Return opens it in
# the first browser of the list, and log.json records it as picked, from chromium.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox xdotool import python3
chromium=/usr/bin/chromium
[ -x "$chromium" ] || { echo "chromium is missing (scripts/setup installs it)"; exit 1; }
pages=""
browser=""
finish() {
  local status=$?
  set +e
  [ -n "$browser" ] && kill -- "-$browser" 2>/dev/null
  [ -n "$pages" ] && kill "$pages" 2>/dev/null
  end_session app wm xserver
  exit "$status"
}
trap finish EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

cat > "$XDG_DATA_HOME/applications/chromium.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Chromium
Exec=$chromium %U
MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;
ENTRY

mkdir -p "$QG_TMP/www"
printf '<html><head><title>Page to bounce</title></head><body><h1>bounce</h1></body></html>\n' > "$QG_TMP/www/page.html"
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$QG_TMP/www" > "$QG_TMP/www.port" 2>/dev/null &
pages=$!
wait_until test -s "$QG_TMP/www.port" || fail "the page server did not start"
page="http://127.0.0.1:$(cat "$QG_TMP/www.port")/page.html"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"

"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "quillgate did not start"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
setsid "$chromium" --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --password-store=basic --window-size=520,420 \
  --remote-debugging-port="$port" "$page" >/dev/null 2>&1 &
browser=$!
chromium_in_front() { xdotool getactivewindow getwindowname 2>/dev/null | grep -q '^Page to bounce'; }
wait_until chromium_in_front || fail "chromium did not come to the front with the page"

# The keys are grabbed once the model has started: press until the picker shows.
press_for_picker() {
  chromium_in_front || return 1
  xdotool key ctrl+alt+b
  picker=$(QG_WAIT_SECONDS=10 visible_window "$app")
}
wait_until press_for_picker || fail "Ctrl+Alt+B showed no picker (in front: $(xdotool getactivewindow getwindowname 2>/dev/null))"
wait_until entry_is "$page" "pending - chromium" || fail "the offered page: $(entry_fields "$page")"
screenshot "$artifacts/picker-bounce.png" || fail "no screenshot"

focus_window "$picker" || fail "the picker did not get the focus"
# Chromium, the browser in front, is the first row; the fake browser the second.
# The picker closes on the press: the key is let go of on the X server too (see open-windows.sh).
xdotool key --window "$picker" 2 2>/dev/null || true
xdotool keyup 2 2>/dev/null || true
wait_opened "$page" || fail "the bounced page did not open in the fake browser"
entry=$(decided_entry "$page") || fail "log.json has no decided entry for the page"
case "$entry" in
  "$page picked fakebrowser |"*) ;;
  *) fail "log.json: $entry" ;;
esac
wait_until entry_is "$page" "picked fakebrowser chromium" || fail "source: $(entry_fields "$page")"
echo "bounce: 1 passed, 0 failed"
