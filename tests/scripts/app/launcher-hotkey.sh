#!/usr/bin/env bash
# The global hot key and copied-link cleaning on a real X server with a window
# manager: Alt+Super+L opens the launcher (screenshot kept in
# BUILD/test-artifacts/launcher-xvfb.png), two words and Return open a search in the
# fake browser; a tracked link copied with xclip is cleaned on the clipboard, and
# other copied text is left as it is.
source "$2/tests/support/script-start.sh" "$@" Xvfb xdotool import xclip openbox
clip=""
trap "end_session app clip wm xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# Searches go to example.org, which the fake environment's rule opens in the fake browser.
printf '{"updatePopularity": false, "cleanCopiedLinks": true, "searchURL": "https://example.org/search?q=%%s"}\n' \
  > "$QUILLGATE_HOME/settings.json"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"

"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!

# The keys are grabbed once the model has started: press until the panel shows (a
# press while it shows brings it to the front again).
press_for_panel() {
  xdotool key super+alt+l
  panel=$(QG_WAIT_SECONDS=1 visible_window "$app")
}
wait_until press_for_panel || fail "Alt+Super+L showed no launcher"
screenshot "$artifacts/launcher-xvfb.png" || fail "no screenshot"

focus_window "$panel" || fail "the launcher did not get the focus"
xdotool type --delay 20 "two words"
xdotool key Return
wait_for_calls 1 || fail "Return did not start the fake browser"
args=$(cat "$QG_TMP"/calls/*.args)
[ "$args" = "https://example.org/search?q=two%20words" ] || fail "fake browser arguments: $args"
entry=$(decided_entry "https://example.org/search?q=two%20words") || fail "log.json has no decided search"
echo "$entry" | grep -q " fakebrowser " || fail "log.json: $entry"

# Copied-link cleaning: xclip owns the clipboard until the app writes the clean link.
tracked="https://example.com/article?id=7&utm_source=news&fbclid=abc"
printf '%s\n' "$tracked" | xclip -selection clipboard
clipboard_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
wait_until clipboard_is "https://example.com/article?id=7" || fail "the copied link was not cleaned: $(xclip -selection clipboard -o 2>/dev/null)"
# A link offered in one form only is cleaned in that form.
printf '%s' "$tracked" | xclip -selection clipboard -target 'text/plain;charset=utf-8'
form_is() { [ "$(xclip -selection clipboard -target "$1" -o 2>/dev/null)" = "$2" ]; }
wait_until form_is 'text/plain;charset=utf-8' "https://example.com/article?id=7" ||
  fail "a link copied as text/plain;charset=utf-8 was not cleaned"
printf '%s\r\n' "$tracked" | xclip -selection clipboard -target text/uri-list
wait_until form_is text/uri-list "$(printf 'https://example.com/article?id=7\r')" ||
  fail "a link copied as text/uri-list was not cleaned"
# Words around a link are not a link: left alone. This xclip stays in the foreground and
# counts the requests it serves: the first comes from the application reading the text,
# and a rewrite would follow right after that read.
printf 'see %s\n' "$tracked" | xclip -selection clipboard -verbose >"$QG_TMP/xclip.log" 2>&1 &
clip=$!
wait_until grep -q "request number 2" "$QG_TMP/xclip.log" || fail "the application did not read the copied text"
sleep 0.5
clipboard_is "see $tracked" || fail "other text was rewritten"

echo "launcher hot key: 6 passed, 0 failed"
