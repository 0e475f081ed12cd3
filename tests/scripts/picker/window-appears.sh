#!/usr/bin/env bash
# A window that takes the focus by itself while the picker is up does not end it: a rule
# sends a link to a slow browser whose window maps 1, 5 and 10 seconds later, after the
# next link's picker was shown, and asks the window manager for the focus twice, the
# second time once the picker had taken it back; each time the picker takes the keyboard
# back and still takes a key; so does a window that was there before and asks for the
# focus 1, 5 and 10 s after the picker showed. The user's Escape and the user's click into a window that
# was there before still cancel. The screenshot is kept in
# BUILD/test-artifacts/picker-window-appears.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox xdotool xmessage import
trap "end_session app wm xserver" EXIT
printf '{"updatePopularity": false, "showOpenWindows": false}\n' >"$QUILLGATE_HOME/settings.json"
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# The slow browser: records its start, then, once told to go (the file "go" holds how
# many seconds to wait then), shows a window of its own named after the wait and asks the
# window manager for the focus, as a browser's first window does; once another window
# has the focus again, it asks once more, as Firefox does when it has started.
add_fake_browser slowbrowser "Slow Browser"
cat >>"$QG_TMP/bin/slowbrowser" <<SCRIPT
i=0
while [ ! -s "$QG_TMP/go" ] && [ \$i -lt 1200 ]; do sleep 0.1; i=\$((i + 1)); done
wait_for=\$(cat "$QG_TMP/go")
rm -f "$QG_TMP/go"
sleep "\$wait_for"
xmessage -title "Slow Browser \$wait_for" "\$1" &
window=\$(xdotool search --sync --onlyvisible --name "^Slow Browser \$wait_for\$" | head -1)
timeout 10 xdotool windowactivate --sync "\$window" && touch "$QG_TMP/focused-\$wait_for-1"
i=0
while [ "\$(xdotool getactivewindow)" = "\$window" ] && [ \$i -lt 1200 ]; do sleep 0.1; i=\$((i + 1)); done
timeout 10 xdotool windowactivate --sync "\$window" && touch "$QG_TMP/focused-\$wait_for-2"
wait
SCRIPT
add_first_rule '{"action": {"open": {"browser": "slowbrowser"}}, "enabled": true, "match": {"host": "slow.example.net"},
  "id": "3B2A1C0D-5E6F-4A7B-8C9D-0E1F2A3B4C5D", "name": "Slow links in the slow browser"}'
add_fake_browser otherbrowser "Other Browser"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "the instance does not take links"

# Hands over a "pick" command URL for LINK and waits for its panel (sets `panel`).
show_picker() {
  "$quillgate" "quillgate://pick?url=$1" || fail "handing over $1: $?"
  panel=$(window_named QuillGate) || fail "no picker panel for $1"
  wait_until has_focus "$panel" || fail "the picker for $1 did not get the focus"
}

# 1. A link starts the slow browser; the next link's picker is up when its window appears
#    and asks for the focus, twice.
for wait_for in 1 5 10; do
  "$quillgate" "https://slow.example.net/$wait_for" || fail "handing over the slow link: $?"
  wait_opened "https://slow.example.net/$wait_for" || fail "the slow browser was not started"
  show_picker "https://example.org/after-$wait_for"
  echo "$wait_for" >"$QG_TMP/go"
  window_named "Slow Browser $wait_for" >/dev/null || fail "the slow browser showed no window ($wait_for s)"
  for ask in 1 2; do
    wait_until test -e "$QG_TMP/focused-$wait_for-$ask" ||
      fail "the slow browser's window never had the focus ($wait_for s, request $ask)"
    # The browser's window had the focus for a moment; the picker has it again.
    wait_until has_focus "$panel" || fail "the picker did not take the keyboard back ($wait_for s, request $ask)"
  done
  wait_until entry_is "https://example.org/after-$wait_for" "pending - -" ||
    fail "after $wait_for s: $(entry_fields "https://example.org/after-$wait_for")"
  [ -n "$(shown_window_named QuillGate)" ] || fail "the picker is gone ($wait_for s)"
  [ "$wait_for" = 10 ] && { screenshot "$artifacts/picker-window-appears.png" || true; }
  xdotool key 2
  wait_opened "https://example.org/after-$wait_for" || fail "the key 2 opened nothing ($wait_for s)"
  wait_until entry_is "https://example.org/after-$wait_for" "picked otherbrowser -" ||
    fail "after $wait_for s: $(entry_fields "https://example.org/after-$wait_for")"
done
browser=$(window_named "Slow Browser 10") || fail "the slow browser's window is gone"

# 1b. The window of that browser, running since before the picker showed, asks for the
#     focus 1, 5 and 10 s after it showed: each time the picker takes the keyboard back.
show_picker https://example.org/asked
for after in 1 4 5; do
  sleep "$after"
  timeout 10 xdotool windowactivate --sync "$browser" 2>/dev/null || true
  wait_until has_focus "$panel" || fail "the picker did not take the keyboard back from a running window ($after s)"
  entry_is https://example.org/asked "pending - -" ||
    fail "a running window's request ended the picker: $(entry_fields https://example.org/asked)"
done
xdotool key 2
wait_opened https://example.org/asked || fail "the key 2 opened nothing after a running window's requests"

# 2. The user's Escape still cancels.
show_picker https://example.org/three
xdotool key Escape
wait_until no_window --name '^QuillGate$' || fail "Escape did not close the picker"
[ "$(decided_entry https://example.org/three | cut -d' ' -f2)" = cancelled ] || fail "link 3 was not cancelled"

# 3. So does the user's click into a window that was there before the picker.
show_picker https://example.org/four
eval "$(xdotool getwindowgeometry --shell "$browser")"
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + 10))" click 1
wait_until no_window --name '^QuillGate$' || fail "a click into the browser's window did not close the picker"
[ "$(decided_entry https://example.org/four | cut -d' ' -f2)" = cancelled ] || fail "link 4 was not cancelled"
echo "picker window appears: 6 passed, 0 failed"
