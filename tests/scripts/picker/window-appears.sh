#!/usr/bin/env bash
# A window that appears by itself while the picker is up does not end it: a rule sends
# link 1 to a slow browser whose window maps and takes the focus a second later, after
# link 2's picker was shown; the picker takes the keyboard back and still takes a key.
# The user's Escape and the user's click into a window that was there before still
# cancel. The screenshot is kept in BUILD/test-artifacts/picker-window-appears.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox xdotool xmessage import
trap "end_session app wm xserver" EXIT
printf '{"updatePopularity": false, "showOpenWindows": false}\n' >"$QUILLGATE_HOME/settings.json"
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# The slow browser: records its start, then, once told to go, waits a second, shows a
# window of its own and asks the window manager for the focus, as a browser's first
# window does.
add_fake_browser slowbrowser "Slow Browser"
cat >>"$QG_TMP/bin/slowbrowser" <<SCRIPT
i=0
while [ ! -e "$QG_TMP/go" ] && [ \$i -lt 1200 ]; do sleep 0.1; i=\$((i + 1)); done
sleep 1
xmessage -title "Slow Browser" "\$1" &
window=\$(xdotool search --sync --onlyvisible --name '^Slow Browser\$' | head -1)
timeout 10 xdotool windowactivate --sync "\$window" && touch "$QG_TMP/browser-focused"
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

# 1. Link 1 starts the slow browser; link 2's picker is up when its window appears.
"$quillgate" https://slow.example.net/one || fail "handing over link 1: $?"
wait_opened https://slow.example.net/one || fail "the slow browser was not started"
show_picker https://example.org/two
touch "$QG_TMP/go"
browser=$(window_named "Slow Browser") || fail "the slow browser showed no window"
wait_until test -e "$QG_TMP/browser-focused" || fail "the slow browser's window never had the focus"
# The browser's window had the focus for a moment; the picker has it again.
wait_until has_focus "$panel" || fail "the picker did not take the keyboard back from the new window"
sleep 1
wait_until entry_is https://example.org/two "pending - -" || fail "link 2: $(entry_fields https://example.org/two)"
[ -n "$(shown_window_named QuillGate)" ] || fail "the picker is gone"
screenshot "$artifacts/picker-window-appears.png" || true
xdotool key 2
wait_opened https://example.org/two || fail "the key 2 opened nothing after the window appeared"
wait_until entry_is https://example.org/two "picked otherbrowser -" || fail "link 2: $(entry_fields https://example.org/two)"

# 2. The user's Escape still cancels.
show_picker https://example.org/three
xdotool key Escape
wait_until no_window --name '^QuillGate$' || fail "Escape did not close the picker"
[ "$(decided_entry https://example.org/three | cut -d' ' -f2)" = cancelled ] || fail "link 3 was not cancelled"

# 3. So does the user's click into a window that was there before the picker. (A window
#    that takes the focus right after one of our launches may be the launched program's:
#    the click comes once that moment has passed.)
sleep 5
show_picker https://example.org/four
eval "$(xdotool getwindowgeometry --shell "$browser")"
xdotool mousemove "$((X + WIDTH / 2))" "$((Y + 10))" click 1
wait_until no_window --name '^QuillGate$' || fail "a click into the browser's window did not close the picker"
[ "$(decided_entry https://example.org/four | cut -d' ' -f2)" = cancelled ] || fail "link 4 was not cancelled"
echo "picker window appears: 3 passed, 0 failed"
