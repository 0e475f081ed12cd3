#!/usr/bin/env bash
# The picker on a real X server: a "pick" command URL shows the panel, the key "1"
# opens the first row in the fake browser and the log holds the picked entry. A
# screenshot of the panel is kept in BUILD/test-artifacts/picker-xvfb.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb xdotool import
trap "end_session app xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

start_xvfb 1280x800 || fail "Xvfb did not start"

"$quillgate" --foreground 'quillgate://pick?url=https://example.org/a' >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!

# The panel is the program's only visible window.
panel=$(visible_window "$app") || fail "no picker panel was shown"
screenshot "$artifacts/picker-xvfb.png" || fail "the screenshot stayed empty"

focus_window "$panel" || fail "the panel did not get the focus"
xdotool key 1
wait_for_calls 1 || fail "the key 1 did not start the fake browser"
args=$(cat "$QG_TMP"/calls/*.args)
[ "$args" = "https://example.org/a" ] || fail "fake browser arguments: $args"

picked=$(decided_entry https://example.org/a) || fail "log.json has no decided entry"
[ "${picked%% |*}" = "https://example.org/a picked fakebrowser" ] || fail "log.json: $picked"
wait_until no_window --pid "$app" || fail "the panel is still shown"
echo "picker keys: 1 passed, 0 failed"
