#!/usr/bin/env bash
# The picker on a private X server with a window manager (openbox), as a user meets it:
# 1. the panel is one centred, opaque column with the application's icon (square corners without a compositor; the
#    open-windows panel is switched off here, its own script shows it); Ctrl+R (current tab, which Linux cannot do) changes nothing;
#    typing into the link field after Ctrl+L keeps every letter there, and Return opens
#    and logs the edited link;
# 2. a pointer resting where the panel appears selects no row: Return opens the first one;
# 3. a real pointer movement over a row selects it.
# Screenshots are kept in BUILD/test-artifacts/picker-desktop-*.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox xdotool import convert xprop
trap "end_session app wm xserver" EXIT
printf '{"updatePopularity": false, "showOpenWindows": false}\n' > "$QUILLGATE_HOME/settings.json"
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# A second browser, listed after the fake browser of the rule.
add_fake_browser otherbrowser "Other Browser"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"

# Starts the program with a "pick" command URL and waits for its panel (sets `panel`).
show_picker() {
  "$quillgate" --foreground "quillgate://pick?url=$1" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
  app=$!
  panel=$(visible_window "$app") || fail "no picker panel was shown"
  focus_window "$panel" || fail "the picker panel did not get the focus"
}
stop_app() {
  kill "$app"; wait "$app" 2>/dev/null || true; app=""
  rm -f "$QG_TMP"/calls/*
}
# Waits for a start of one of the fake browsers and prints "BROWSER ARGUMENTS…".
launched() {
  wait_for_calls 1 || fail "no browser was started ($1)"
  local file=$(ls "$QG_TMP"/calls/*.args | head -1)
  file=${file%.args}
  echo "${file##*.}" $(cat "$file.args")
}
# The vertical extent "TOP BOTTOM" of the selected row in a screenshot: the pale accent
# fill along a line 30 pixels inside the panel's left edge.
selected_row() {
  convert "$1" -crop "1x800+$(( $2 + 30 ))+0" +repage txt:- | python3 -c '
import re, sys
rows = []
for line in sys.stdin:
    m = re.match(r"0,(\d+): \((\d+),(\d+),(\d+)", line)
    if m:
        y, r, g, b = map(int, m.groups())
        if b > 200 and b - r > 40: rows.append(y)
print(rows[0], rows[-1]) if rows else print("none")'
}
# Takes a screenshot in FILE and prints the extent of its selected row (see selected_row)
# once the panel at X is painted with one at or below the line BELOW (default 0).
painted_row() {
  local rows
  import -window root "$1" 2>/dev/null && rows=$(selected_row "$1" "$2") && [ "$rows" != none ] &&
    [ "${rows%% *}" -ge "${3:-0}" ] && echo "$rows"
}

# 1. One opaque, centred column; no current tab; the link field keeps its typing.
xdotool mousemove 2 2
show_picker "https://example.org/"
eval "$(xdotool getwindowgeometry --shell "$panel")"
x=$X w=$WIDTH
rows=$(wait_for_output painted_row "$artifacts/picker-desktop-1.png" "$x") || fail "no selected row in the screenshot"
read -r row_top row_bottom <<<"$rows"
[ "$w" -le 640 ] || fail "the panel is ${w} pixels wide: a panel beside the column?"
centre=$(( x + w / 2 ))
[ "$centre" -ge 636 ] && [ "$centre" -le 644 ] || fail "the panel is not centred: x=$x width=$w"
import -window "$panel" "$QG_TMP/panel.png"
corner=$(convert "$QG_TMP/panel.png" -format '%[fx:int(255*p{0,0}.r)],%[fx:int(255*p{0,0}.g)],%[fx:int(255*p{0,0}.b)]' info:)
[ "$corner" != "0,0,0" ] || fail "the panel's corner is black without a compositing manager"
# The application's icon is drawn once the first window is shown, and reaches it then.
has_icon() { xprop -id "$panel" _NET_WM_ICON 2>/dev/null | grep -q "Icon (32 x 32)"; }
wait_until has_icon || fail "the panel has no window icon"

xdotool key ctrl+r
xdotool key ctrl+l End
xdotool type --delay 60 abc
sleep 0.3
import -window root "$artifacts/picker-desktop-2.png" || true
xdotool key Return
args=$(launched "Return after editing the link")
[ "$args" = "fakebrowser https://example.org/abc" ] || fail "the edited link was not opened: $args"
entry=$(decided_entry "https://example.org/abc") || fail "log.json has no decided entry of the edited link"
[ "${entry%% |*}" = "https://example.org/abc picked fakebrowser" ] || fail "log entry: $entry"
case "$entry" in *"current tab"*) fail "the current tab was asked for: $entry" ;; esac
grep -q currentTab "$QUILLGATE_HOME/settings.json" 2>/dev/null && fail "current tab became the setting"
stop_app

# 2. The pointer rests on the second row where the panel appears: nothing is selected by it.
second=$(( row_bottom + 4 + (row_bottom - row_top) / 2 ))
xdotool mousemove "$(( x + 200 ))" "$second"
show_picker "https://example.org/b"
import -window root "$artifacts/picker-desktop-3.png" || true
xdotool key Return
args=$(launched "Return under a resting pointer")
[ "$args" = "fakebrowser https://example.org/b" ] || fail "a row under the resting pointer was opened: $args"
stop_app

# 3. Moving the pointer over the second row selects it.
show_picker "https://example.org/c"
xdotool mousemove_relative 3 0
wait_for_output painted_row "$QG_TMP/moved.png" "$x" "$row_bottom" >/dev/null ||
  fail "the moved pointer selected no row below the first"
xdotool key Return
args=$(launched "Return after moving the pointer")
[ "$args" = "otherbrowser https://example.org/c" ] || fail "the row under the moved pointer was not opened: $args"
echo "picker desktop: 3 passed, 0 failed"
