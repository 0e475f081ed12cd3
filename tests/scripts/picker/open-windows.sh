#!/usr/bin/env bash
# The picker's open-windows panel with a real Chromium on a private X server, as a user
# meets it: the panel lists the browser's two windows under Chromium and its profile
# (screenshots kept in BUILD/test-artifacts/picker-open-windows-*.png), Ctrl+W, Down to
# the row of the window titled "Page two" and Return choose it, the link arrives as a new
# tab in that very window (asked over DevTools), and log.json records the link as picked
# for that window. Another Chromium of the user running elsewhere (another display, or
# none) is listed after this display's windows and changes nothing of this. Twice,
# Chromium started through its launcher script /usr/bin/chromium in the default data
# folder: first with a DevTools port of its choosing (written to "DevToolsActivePort"),
# then, after it quit, with a fixed port, the file of the first run still there. Then the
# picker with that panel and its shortcuts shown fits the screen at 150 % and 200 %.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox xdotool import python3
chromium=/usr/bin/chromium
[ -x "$chromium" ] || { echo "chromium is missing (scripts/setup installs it)"; exit 1; }
pages=""
browser=""
finish() {
  set +e
  [ -n "$browser" ] && kill -- "-$browser" 2>/dev/null
  [ -n "$pages" ] && kill "$pages" 2>/dev/null
  end_session app wm xserver
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  [ -n "$app" ] && { kill -0 "$app" 2>/dev/null || echo "  quillgate $app has ended"; }
  [ -f "$QUILLGATE_HOME/log.json" ] && python3 -c '
import json, sys
for e in json.load(open(sys.argv[1])):
    print("  log.json:", e.get("url"), e.get("status"), " | ".join(e.get("trace", [])[-3:])[:400])' "$QUILLGATE_HOME/log.json"
  exit 1
}
cdp_windows() { python3 "$source_dir/tests/support/cdp-windows.py" "$port" "$QG_WAIT_SECONDS"; }

# Chromium is an installed browser of this desktop, with its data in the default folder.
cat > "$XDG_DATA_HOME/applications/chromium.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Chromium
Exec=$chromium %U
MimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;
ENTRY

# Pages on a loopback server, so the new tab shows a real page.
mkdir -p "$QG_TMP/www"
for page in one two arrived; do
  printf '<html><head><title>Page %s</title></head><body><h1>%s</h1></body></html>\n' "$page" "$page" \
    > "$QG_TMP/www/$page.html"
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

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"

flags=(--no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update
       --disable-sync --password-store=basic --window-size=520,420)
active="$XDG_CONFIG_HOME/chromium/DevToolsActivePort"
# A loopback port nobody listens on now.
unused_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
listens() {
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=5)' \
    "http://127.0.0.1:$port/json/version" 2>/dev/null
}

# check_case NAME PORT: Chromium with the DevTools port PORT (0: of its choosing) and two
# windows, the picker's panel listing them, a link chosen into the second one.
check_case() {
  local name=$1 asked=$2
  setsid "$chromium" "${flags[@]}" --remote-debugging-port="$asked" "$site/one.html" >/dev/null 2>&1 &
  browser=$!
  if [ "$asked" = 0 ]; then
    wait_until test -s "$active" || fail "$name: chromium wrote no DevTools port"
    port=$(head -1 "$active")
  else
    port=$asked
  fi
  wait_until listens || fail "$name: chromium does not answer on its DevTools port $port"
  # A second window of the same browser: the new process hands it to the running one.
  "$chromium" "${flags[@]}" --remote-debugging-port="$asked" --new-window "$site/two.html" >/dev/null 2>&1 || true
  wait_until two_windows || fail "$name: chromium did not open its second window: $(cdp_windows)"
  # The picker goes away when another window takes the focus: both of chromium's windows
  # are on the screen first (a window the browser already lists over DevTools may still
  # be mapped later, and take the focus then), and the new one has taken the focus.
  wait_until two_shown || fail "$name: chromium's windows were not both shown"
  wait_until second_window_active || fail "$name: chromium's second window did not come to the front"
  # The window titled "Page two" (its page), and its row: the panel lists this display's
  # windows first, a browser's in the order their first pages come.
  second=$(cdp_windows | awk '$2 ~ /\/two\.html$/ {print $1; exit}')
  row=$(cdp_windows | awk '!seen[$1]++ {print $1}' | grep -nxF -- "$second" | cut -d: -f1)
  [ -n "$row" ] || fail "$name: no window of chromium shows page two: $(cdp_windows)"
  downs=()
  for ((i = 1; i < row; i++)); do downs+=(Down); done

  link="$site/arrived.html?$name"
  "$quillgate" --foreground "quillgate://pick?url=$link" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
  app=$!
  panel=$(visible_window "$app") || fail "$name: no picker panel was shown"
  focus_window "$panel" || fail "$name: the picker panel did not get the focus"
  # The windows are listed on the side once they are read from the browser.
  wait_until widened || fail "$name: no open-windows panel beside the browser list (the picker is $(width) wide)"
  wait_until repainted "" && panel_shown || fail "$name: the picker went away (the focus is on $(active_window))"
  listed=$last_look
  import -window root "$artifacts/picker-open-windows-$name-1.png" || fail "no screenshot"

  # Ctrl+W gives the panel the keys, Down moves to the row of "Page two": the picker shows
  # it once it has taken them (the keys are handled in their order whenever they are read).
  xdotool key --window "$panel" ctrl+w "${downs[@]}" 2>/dev/null || fail "$name: the picker went away before the keys"
  wait_until repainted "$listed" || fail "$name: the picker did not show the second window chosen"
  panel_shown || fail "$name: the picker went away after the keys (the focus is on $(active_window))"
  import -window root "$artifacts/picker-open-windows-$name-2.png" || fail "no screenshot"
  # The picker takes the press through the X server (it has the focus) and closes on it;
  # the release then goes to the hidden panel as a sent event, which leaves the key down
  # on the server, repeating into whatever has the focus next (the next picker): it is let
  # go of there too.
  xdotool key --window "$panel" Return 2>/dev/null || true
  xdotool keyup Return 2>/dev/null || true

  wait_until arrived || fail "$name: the link did not arrive in chromium: $(cdp_windows)"
  into=$(cdp_windows | awk -v link="$link" '$2 == link {print $1}')
  [ "$into" = "$second" ] || fail "$name: the link opened in window $into, not in the second window $second: $(cdp_windows)"
  entry=$(decided_entry "$link") || fail "$name: log.json has no decided entry for the link"
  case "$entry" in
    "$link picked chromium |"*"| open window chosen |"*) ;;
    *) fail "$name: log.json: $entry" ;;
  esac
  import -window root "$artifacts/picker-open-windows-$name-3.png" || true
}
two_windows() { [ "$(cdp_windows | grep -c '/\(one\|two\).html$')" -eq 2 ] && [ "$(cdp_windows | cut -d' ' -f1 | sort -u | wc -l)" -ge 2 ]; }
second_window_active() { xdotool getactivewindow getwindowname 2>/dev/null | grep -q '^Page two'; }
two_shown() { [ "$(xdotool search --onlyvisible --pid "$browser" 2>/dev/null | wc -l)" -ge 2 ]; }
active_window() { xdotool getactivewindow getwindowname 2>/dev/null || echo "no window"; }
width() { eval "$(xdotool getwindowgeometry --shell "$panel")"; echo "$WIDTH"; }
panel_shown() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -qx "$panel"; }
# Whether the picker looks other than the checksum $1 and as it did at the last look (its
# paint is done), or has gone. The look is kept in `last_look`.
last_look=""
repainted() {
  panel_shown || return 0
  local now
  now=$(import -window "$panel" rgb:- 2>/dev/null | md5sum | cut -c1-32) || return 1
  local previous=$last_look
  last_look=$now
  [ "$now" != "$1" ] && [ "$now" = "$previous" ]
}
widened() { [ "$(width)" -gt 640 ]; }
arrived() { cdp_windows >"$QG_TMP/windows" && grep -q " $link\$" "$QG_TMP/windows"; }

check_case chosen 0
# Both quit; Chromium's "DevToolsActivePort" stays behind, naming a port it no longer holds.
kill "$app"
kill -- "-$browser"
wait_until ended "$app" || fail "quillgate did not quit"
wait_until ended "$browser" || fail "chromium did not quit"
app=""
browser=""
[ -s "$active" ] || fail "chromium took its DevTools port file away"
check_case fixed "$(unused_port)"
kill "$app"
wait_until ended "$app" || fail "quillgate did not quit"
app=""

# The picker with its open-windows panel and all its shortcuts shown fits the 1280x800
# screen at 150 % and 200 % (screenshots kept as picker-open-windows-scale-*.png).
fits_screen() {
  eval "$(xdotool getwindowgeometry --shell "$panel")"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 800 ]
}
for scale in 1.5 2; do
  QT_SCALE_FACTOR=$scale "$quillgate" --foreground "quillgate://pick?url=$site/arrived.html?scale-$scale" \
    >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
  app=$!
  panel=$(visible_window "$app") || fail "at $scale: no picker panel was shown"
  focus_window "$panel" || fail "at $scale: the picker panel did not get the focus"
  wait_until widened || fail "at $scale: no open-windows panel beside the browser list"
  xdotool key --window "$panel" question 2>/dev/null || true
  wait_until repainted "" && panel_shown || fail "at $scale: the picker went away"
  wait_until fits_screen || fail "at $scale: the picker ($(xdotool getwindowgeometry "$panel" | tr '\n' ' ')) does not fit 1280x800"
  import -window root "$artifacts/picker-open-windows-scale-$scale.png" || fail "no screenshot"
  kill "$app"
  wait_until ended "$app" || fail "quillgate did not quit"
  app=""
done
echo "open windows: 4 passed, 0 failed"
