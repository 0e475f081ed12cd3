#!/usr/bin/env bash
# The picker's open-windows panel with a real Chromium on a private X server, as a user
# meets it: the panel lists the browser's two windows under Chromium and its profile
# (screenshots kept in BUILD/test-artifacts/picker-open-windows-*.png), Ctrl+W, Down and
# Return choose the second window, the link arrives as a new tab in that very window
# (asked over DevTools), and log.json records the link as picked for that window.
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
chromium=/usr/bin/chromium
[ -x "$chromium" ] || { echo "chromium is missing (scripts/setup installs it)"; exit 1; }
for tool in Xvfb openbox xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done

export QG_TMP=$(mktemp -d)
app=""
xserver=""
wm=""
pages=""
browser=""
source "$source_dir/tests/support/fakeenv.sh"
finish() {
  [ -n "$browser" ] && kill -- "-$browser" 2>/dev/null
  [ -n "$pages" ] && kill "$pages" 2>/dev/null
  end_session app wm xserver
}
trap finish EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }
artifacts="$build/test-artifacts"
mkdir -p "$artifacts"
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
       --disable-sync --password-store=basic --remote-debugging-port=0 --window-size=520,420)
setsid "$chromium" "${flags[@]}" "$site/one.html" >/dev/null 2>&1 &
browser=$!
active="$XDG_CONFIG_HOME/chromium/DevToolsActivePort"
wait_until test -s "$active" || fail "chromium wrote no DevTools port"
port=$(head -1 "$active")
# A second window of the same browser: the new process hands it to the running one.
"$chromium" "${flags[@]}" --new-window "$site/two.html" >/dev/null 2>&1 || true
two_windows() { [ "$(cdp_windows | grep -c '/\(one\|two\).html$')" -eq 2 ] && [ "$(cdp_windows | cut -d' ' -f1 | sort -u | wc -l)" -ge 2 ]; }
wait_until two_windows || fail "chromium did not open its second window: $(cdp_windows)"
# The panel lists windows in the order their first pages come: the second row is this one.
second=$(cdp_windows | awk '!seen[$1]++ {print $1}' | sed -n 2p)

link="$site/arrived.html"
"$quillgate" --foreground "quillgate://pick?url=$link" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
panel=$(visible_window "$app") || fail "no picker panel was shown"
focus_window "$panel" || fail "the picker panel did not get the focus"
# The windows are listed on the side once they are read from the browser.
width() { eval "$(xdotool getwindowgeometry --shell "$panel")"; echo "$WIDTH"; }
widened() { [ "$(width)" -gt 640 ]; }
wait_until widened || fail "no open-windows panel beside the browser list (the picker is $(width) wide)"
sleep 0.5  # the paint
import -window root "$artifacts/picker-open-windows-1.png" || fail "no screenshot"

xdotool key --window "$panel" ctrl+w 2>/dev/null || fail "the picker went away before the keys"
sleep 0.3
xdotool key --window "$panel" Down 2>/dev/null || fail "the picker went away after Ctrl+W"
sleep 0.4
import -window root "$artifacts/picker-open-windows-2.png" || fail "no screenshot"
# The picker closes on the key press, so sending the release may find no window.
xdotool key --window "$panel" Return 2>/dev/null || true

arrived() { cdp_windows >"$QG_TMP/windows" && grep -q " $link\$" "$QG_TMP/windows"; }
wait_until arrived || fail "the link did not arrive in chromium: $(cdp_windows)"
into=$(cdp_windows | awk -v link="$link" '$2 == link {print $1}')
[ "$into" = "$second" ] || fail "the link opened in window $into, not in the second window $second: $(cdp_windows)"
entry=$(decided_entry "$link") || fail "log.json has no decided entry for the link"
case "$entry" in
  "$link picked chromium |"*"| open window chosen |"*) ;;
  *) fail "log.json: $entry" ;;
esac
import -window root "$artifacts/picker-open-windows-3.png" || true
echo "open windows: 1 passed, 0 failed"
