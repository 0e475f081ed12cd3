#!/usr/bin/env bash
# Two outputs at different scales, as a laptop with an external monitor: with the focus on
# the second (scale 1.5, 853x533 points beside a 1280x800 one at scale 1), the picker with
# its open-windows panel lies wholly within the second; after both scales change (1.5 and
# 2), the next picker fits the second again. Sway (headless, two outputs) places the panel
# on the focused output. Screenshot: BUILD/test-artifacts/picker-two-outputs.png.
source "$2/tests/support/script-start.sh" "$@" sway swaymsg jq grim wtype
compositor=""
keyboard=""
trap "end_session app compositor keyboard" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }
SWAY_OUTPUTS=2 SWAY_CONFIG="output HEADLESS-2 resolution 1280x800 position 1280 0 scale 1.5" start_sway ||
  fail "sway did not start: $(cat "$QG_TMP/sway.log")"
swaymsg focus output HEADLESS-2 >/dev/null
# A keyboard that stays on the seat: the keys of one that joins just before them can come
# before its keymap has reached the picker.
wtype -s 3600000 &
keyboard=$!
"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "the instance does not take links"

picker_rect() {
  sway_window '.app_id == "quillgate" and .name == "QuillGate"' '"\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height)"'
}
# The picker's frame, once it stays put (the open-windows panel widens it once shown).
steady_rect() { local a; a=$(picker_rect); sleep 0.5; [ -n "$a" ] && [ "$a" = "$(picker_rect)" ] && echo "$a"; }
# Whether the picker lies within HEADLESS-2, which is WIDTH points wide.
fits_second() {
  local px py pw ph ox oy ow oh
  read -r px py pw ph <<<"$(wait_for_output steady_rect)"
  read -r ox oy ow oh <<<"$(swaymsg -t get_outputs | jq -r '.[] | select(.name == "HEADLESS-2") | .rect |
    "\(.x) \(.y) \(.width) \(.height)"')"
  [ "$ow" = "$1" ] || { echo "HEADLESS-2 is ${ow}x${oh}"; return 1; }
  [ "$px" -ge "$ox" ] && [ "$py" -ge "$oy" ] && [ $((px + pw)) -le $((ox + ow)) ] && [ $((py + ph)) -le $((oy + oh)) ] ||
    { echo "the picker ($pw x $ph at $px,$py) runs past HEADLESS-2 (${ow}x${oh} at $ox,$oy)"; return 1; }
}
for round in 1 2; do
  "$quillgate" "quillgate://pick?url=https://example.org/two-outputs/$round" || fail "handing over the pick command: $?"
  wait_for_output picker_rect >/dev/null || fail "no picker in round $round"
  width=853
  [ "$round" = 2 ] && width=640
  why=$(fits_second "$width") || fail "round $round: $why"
  [ "$round" = 1 ] && { wait_until grim -o HEADLESS-2 "$artifacts/picker-two-outputs.png" || true; }
  swaymsg '[app_id="quillgate" title="^QuillGate$"] focus' >/dev/null
  focused() { sway_window '.app_id == "quillgate" and .name == "QuillGate" and .focused' '.id'; }
  wait_for_output focused >/dev/null || fail "the picker of round $round has no focus"
  wtype -s 300 -k Escape || fail "wtype: $?"
  wait_until test -z "$(picker_rect)" || fail "the picker of round $round did not close"
  swaymsg output HEADLESS-1 scale 1.5 >/dev/null
  swaymsg output HEADLESS-2 scale 2 >/dev/null
  swaymsg focus output HEADLESS-2 >/dev/null
done
echo "two outputs: passed"
