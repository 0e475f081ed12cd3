#!/usr/bin/env bash
# The settings window and the rule editor on a 1280x800 screen at 150 % and 200 % (853x533
# and 640x400 points), on a private X server with a window manager: each lies whole on the
# screen with its frame, and the rule editor's Save, clicked with the mouse where the
# screen shows it, saves the rule. Screenshots: BUILD/test-artifacts/settings-fit-*.png.
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox xdotool xwininfo xprop import jq
trap "end_session app wm xserver" EXIT
need_a11y
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/settings-fit-failure.png" 2>/dev/null || true
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}
printf '[General]\nwelcomeDismissed=true\ndefaultBrowserCheckDisabled=true\nveljaImportOffered=true\n' \
  >"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
echo '{"rules": [], "version": 1}' >"$QUILLGATE_HOME/rules.json"
start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The window's rectangle on the screen with its frame: "LEFT TOP RIGHT BOTTOM" (exclusive).
framed() {
  local x y w h l r t b
  x=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left X: *//p')
  y=$(xwininfo -id "$1" | sed -n 's/.*Absolute upper-left Y: *//p')
  w=$(xwininfo -id "$1" | sed -n 's/.*Width: *//p')
  h=$(xwininfo -id "$1" | sed -n 's/.*Height: *//p')
  read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)"
  [ -n "$x" ] && [ -n "$b" ] || return 1
  echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}
# Whether the window with its frame lies whole on the screen (the size read twice alike:
# it has settled).
whole() {
  local a z
  a=$(framed "$1") && sleep 0.3 && z=$(framed "$1") && [ "$a" = "$z" ] || return 1
  read -r left top right bottom <<<"$a"
  [ "$left" -ge 0 ] && [ "$top" -ge 0 ] && [ "$right" -le 1280 ] && [ "$bottom" -le 800 ]
}
rule_count_is() { [ "$(jq '.rules | length' "$QUILLGATE_HOME/rules.json")" = "$1" ]; }

rules=0
for scale in 1.5 2; do
  QT_SCALE_FACTOR=$scale "$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
  app=$!
  wait_until listening || fail "at $scale: the instance did not start"
  "$quillgate" || fail "at $scale: the second launch opened no settings"
  settings=$(window_named "QuillGate Settings") || fail "at $scale: no settings window"
  wait_until whole "$settings" || fail "at $scale: the settings window is not whole on the screen: $(framed "$settings")"
  screenshot "$artifacts/settings-fit-$scale.png" || fail "no screenshot"
  focus_window "$settings" || fail "at $scale: the settings window did not get the focus"
  # General → Browsers → Signals → Rules, and a new rule.
  xdotool key ctrl+Tab ctrl+Tab ctrl+Tab ctrl+n
  sheet=$(window_named 'New Rule') || fail "at $scale: Ctrl+N showed no rule editor"
  wait_until whole "$sheet" || fail "at $scale: the rule editor is not whole on the screen: $(framed "$sheet")"
  focus_window "$sheet" || fail "at $scale: the rule editor did not get the focus"
  xdotool type --delay 10 "rule at $scale"
  xdotool key Tab Tab Tab
  xdotool type --delay 10 "example.org"
  screenshot "$artifacts/settings-fit-editor-$scale.png" || fail "no screenshot"
  # Save, clicked in its middle where the screen shows it: within the editor and the screen.
  save_place() { "$py" "$a11y" place "$app" Save 2>/dev/null; }
  place=$(QG_WAIT_SECONDS=20 wait_for_output save_place) || fail "at $scale: no Save button on the screen"
  read -r sx sy sw sh <<<"$place"
  read -r left top right bottom <<<"$(framed "$sheet")"
  # The accessibility tree tells places in points: the screen's pixels are SCALE times those.
  read -r cx cy <<<"$(awk -v s="$scale" -v x="$sx" -v y="$sy" -v w="$sw" -v h="$sh" \
    'BEGIN { printf "%d %d\n", (x + w / 2) * s, (y + h / 2) * s }')"
  [ "$cx" -gt "$left" ] && [ "$cx" -lt "$right" ] && [ "$cy" -gt "$top" ] && [ "$cy" -lt "$bottom" ] &&
    [ "$cy" -lt 800 ] || fail "at $scale: Save at $sx,$sy (${sw}x$sh) lies outside the editor ($left $top $right $bottom)"
  xdotool mousemove "$cx" "$cy" click 1
  rules=$((rules + 1))
  wait_until rule_count_is "$rules" || fail "at $scale: clicking Save saved no rule: $(cat "$QUILLGATE_HOME/rules.json")"
  kill "$app"
  wait "$app" 2>/dev/null || true
  app=""
done
echo "settings fit: 2 passed, 0 failed"
