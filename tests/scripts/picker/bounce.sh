#!/usr/bin/env bash
# The front-tab bounce with a real Chromium on a private X server: Chromium, started
# through /usr/bin/chromium with a DevTools port, shows five tabs, the third in front,
# and is in front; Ctrl+Alt+B offers that tab's page in the picker (screenshot kept in
# BUILD/test-artifacts/picker-bounce.png) with Chromium as its source, the key 2 opens it
# in the fake browser, log.json records it as picked, from chromium, and that tab, and
# only that one, is closed in Chromium. Then with two windows, the first (three tabs, the
# second in front) brought to the front after the second (one tab) was shown: its
# active tab is offered and moved, and the other window is left as it was.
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
for n in 1 2 3 4 5 9; do
  printf '<html><head><title>Page %s</title></head><body><h1>tab %s</h1></body></html>\n' "$n" "$n" >"$QG_TMP/www/page$n.html"
done
python3 -c '
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print(server.server_address[1], flush=True)
server.serve_forever()' "$QG_TMP/www" > "$QG_TMP/www.port" 2>/dev/null &
pages=$!
wait_until test -s "$QG_TMP/www.port" || fail "the page server did not start"
site="http://127.0.0.1:$(cat "$QG_TMP/www.port")"
page="$site/page3.html"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"

"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "quillgate did not start"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
flags=(--no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update
       --disable-sync --password-store=basic --window-size=520,420 --remote-debugging-port="$port")
setsid "$chromium" "${flags[@]}" "$site/page1.html" >/dev/null 2>&1 &
browser=$!
# devtools GET|PUT PATH: a DevTools HTTP request to the browser, its answer printed.
devtools() {
  python3 -c 'import sys, urllib.request
request = urllib.request.Request("http://127.0.0.1:%s%s" % (sys.argv[1], sys.argv[3]), method=sys.argv[2])
print(urllib.request.urlopen(request, timeout=5).read().decode())' "$port" "$1" "$2" 2>/dev/null
}
# The tabs' addresses, one a line, the page shown last first.
tabs() { devtools GET /json/list | python3 -c 'import json, sys
print("\n".join(t["url"] for t in json.load(sys.stdin) if t["type"] == "page"))'; }
tab_id() { devtools GET /json/list | python3 -c 'import json, sys
print(next(t["id"] for t in json.load(sys.stdin) if t["url"] == sys.argv[1]))' "$1"; }
wait_until devtools GET /json/version >/dev/null || fail "chromium does not answer on its DevTools port"
for n in 2 3 4 5; do
  devtools PUT "/json/new?$site/page$n.html" >/dev/null || fail "chromium opened no tab $n"
done
tab_count() { [ "$(tabs | grep -c '/page[1-5].html$')" -eq 5 ]; }
wait_until tab_count || fail "chromium does not show five tabs: $(tabs)"
# The third tab comes to the front; the fifth, opened last, was there before.
third=$(tab_id "$page") || fail "no third tab: $(tabs)"
devtools GET "/json/activate/$third" >/dev/null || fail "chromium did not bring the third tab to the front"
in_front() { xdotool getactivewindow getwindowname 2>/dev/null | grep -q "^$1 - "; }
wait_until in_front "Page 3" || fail "chromium did not come to the front with the third tab"

# bounce PAGE TITLE: Ctrl+Alt+B with the window showing TITLE in front offers PAGE, which
# the key 2 opens in the fake browser, picked from chromium.
bounce() {
  # The keys are grabbed once the model has started: press until the picker shows.
  press_for_picker() {
    in_front "$1" || return 1
    xdotool key ctrl+alt+b
    picker=$(QG_WAIT_SECONDS=10 visible_window "$app")
  }
  wait_until press_for_picker "$2" || fail "Ctrl+Alt+B showed no picker (in front: $(xdotool getactivewindow getwindowname 2>/dev/null))"
  wait_until entry_is "$1" "pending - chromium" || fail "the offered page: $(log_entries | tail -2)"
  screenshot "$artifacts/picker-bounce.png" || fail "no screenshot"
  focus_window "$picker" || fail "the picker did not get the focus"
  # Chromium, the browser in front, is the first row; the fake browser the second.
  # The picker closes on the press: the key is let go of on the X server too (see open-windows.sh).
  xdotool key --window "$picker" 2 2>/dev/null || true
  xdotool keyup 2 2>/dev/null || true
  wait_opened "$1" || fail "the bounced page did not open in the fake browser"
  entry=$(decided_entry "$1") || fail "log.json has no decided entry for the page"
  case "$entry" in
    "$1 picked fakebrowser |"*) ;;
    *) fail "log.json: $entry" ;;
  esac
  wait_until entry_is "$1" "picked fakebrowser chromium" || fail "source: $(entry_fields "$1")"
  wait_until no_window --pid "$app" || fail "the picker stayed up"
}
# left PAGES: the pages of Chromium's tabs are PAGES (their numbers, sorted), in any window.
left() { [ "$(tabs | sed -n 's|.*/page\([0-9]\)\.html$|\1|p' | sort | tr -d '\n')" = "$1" ]; }

bounce "$page" "Page 3"
# The bounced tab is closed, and only that one.
wait_until left 1245 || fail "chromium's tabs after the bounce: $(tabs | tr '\n' ' ')"

# Two windows: the first shows pages 1, 2 and 4, the second in front; a second window with
# page 9 opens later, so its page is the one shown last; then the first comes to the front.
devtools GET "/json/close/$(tab_id "$site/page5.html")" >/dev/null || fail "chromium did not close the fifth tab"
devtools GET "/json/activate/$(tab_id "$site/page2.html")" >/dev/null || fail "chromium did not show the second tab"
wait_until left 124 || fail "chromium's tabs: $(tabs | tr '\n' ' ')"
wait_until in_front "Page 2" || fail "chromium's first window did not show the second tab"
first_window=$(xdotool getactivewindow)
# The new process hands the window to the running one.
"$chromium" "${flags[@]}" --new-window "$site/page9.html" >/dev/null 2>&1 || true
wait_until in_front "Page 9" || fail "chromium's second window did not come to the front (in front: $(xdotool getactivewindow getwindowname 2>/dev/null); tabs: $(tabs | tr "\n" " "))"
[ "$(tabs | head -1)" = "$site/page9.html" ] || fail "page 9 is not the page shown last: $(tabs | tr '\n' ' ')"
xdotool windowactivate "$first_window" 2>/dev/null
wait_until in_front "Page 2" || fail "chromium's first window did not come to the front"
bounce "$site/page2.html" "Page 2"
# The first window's active tab is moved; the second window keeps its page.
wait_until left 149 || fail "chromium's tabs after the bounce from the first window: $(tabs | tr '\n' ' ')"
echo "bounce: 2 passed, 0 failed"
