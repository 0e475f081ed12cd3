#!/usr/bin/env bash
# The picker on a real X server: a "pick" command URL shows the panel, the key "1"
# opens the first row in the fake browser and the log holds the picked entry; with a
# French keyboard the key of 2 ("é") chooses the second row. A
# screenshot of the panel is kept in BUILD/test-artifacts/picker-xvfb.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb xdotool import setxkbmap
trap "end_session app xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

add_fake_browser otherbrowser "Other Browser"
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

# With a French keyboard the digit row gives "&", "é", …: the key of 2 ("é") chooses the
# second row, and a symbol the picker has no key for (";", on the key of the comma) nothing.
setxkbmap fr || fail "setxkbmap fr: $?"
"$quillgate" 'quillgate://pick?url=https://example.org/b' || fail "handing over the second pick command: $?"
panel=$(visible_window "$app") || fail "no second picker panel was shown"
focus_window "$panel" || fail "the second panel did not get the focus"
xdotool key semicolon
sleep 0.5
entry_is https://example.org/b "pending - -" || fail "\";\" answered the picker: $(entry_fields https://example.org/b)"
xdotool key BackSpace
xdotool key eacute
wait_opened https://example.org/b || fail "the key of 2 (é) opened nothing"
picked=$(decided_entry https://example.org/b) || fail "log.json has no decided entry for the second link"
[[ "$picked" == "https://example.org/b picked "* ]] && [[ "$picked" != "https://example.org/b picked fakebrowser "* ]] ||
  fail "the key of 2 did not choose the second row: $picked"
echo "picker keys: 2 passed, 0 failed"
