#!/usr/bin/env bash
# rules.json edited by hand while the application runs, on a private X server with a
# window manager and a private message bus with a stand-in notification service:
# a rule added with an editor routes the next link without a reload; a trailing comma
# is shown on the Rules tab (screenshot in BUILD/test-artifacts/) and by a
# notification that stays until read, the rules in effect stay, and a rule added in
# the window is refused while the user's file is left as it is; once the file is
# fixed the notification is withdrawn and its rules route.
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
service="$build/tests/app/qg-fake-notifications"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
[ -x "$service" ] || { echo "no $service"; exit 1; }
for tool in Xvfb xdotool import openbox jq dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
# Everything below runs on a message bus of its own.
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

export QG_TMP=$(mktemp -d)
app=""
notifier=""
xserver=""
wm=""
bus=$DBUS_SESSION_BUS_ADDRESS
source "$source_dir/tests/support/fakeenv.sh"
export DBUS_SESSION_BUS_ADDRESS=$bus # fakeenv moves XDG_RUNTIME_DIR; the bus stays ours
trap "end_session app notifier wm xserver" EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  [ -f "$QG_TMP/notes" ] && sed 's/^/  notification: /' "$QG_TMP/notes"
  exit 1
}
rules="$QUILLGATE_HOME/rules.json"
artifacts="$build/test-artifacts"
mkdir -p "$artifacts"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
start_notifications "$service" || fail "the notification service did not start"
# The notifications shown (not the closings), one JSON object a line.
notes() { grep '^{"app"' "$QG_TMP/notes" || true; }
notes_arrived() { [ "$(notes | wc -l)" -ge "$1" ]; }
closed() { grep -q "^{\"closed\":$1}" "$QG_TMP/notes"; }
# Writes rules.json in place as many editors save: truncated, then written.
edit_rules() { cat >"$rules"; }
# The rules file of the fake environment with one more rule for HOST, `extra` after it.
with_rule() {
  jq --arg host "$1" '.rules += [{"id": "HAND-\($host)", "name": "Mine: \($host)", "enabled": true,
      "match": {"host": $host}, "action": {"open": {"browser": "fakebrowser"}}}]' "$QG_TMP/base.json"
}
cp "$rules" "$QG_TMP/base.json"
taken() { [ "$(grep -c 'rules.json was edited' "$QG_TMP/app.err")" -ge "$1" ]; }

"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "the instance did not start"

# 1. A rule added by hand routes the next link, with no reload.
with_rule hand.example | edit_rules
wait_until taken 1 || fail "the edit of rules.json was not taken"
"$quillgate" https://hand.example/a || fail "the link was not handed over"
entry=$(decided_entry https://hand.example/a) || fail "log.json has no decided entry"
[ "${entry%% |*}" = "https://hand.example/a routed fakebrowser" ] || fail "log.json: $entry"
grep -q 'rules.json was edited: 2 rules in effect' "$QG_TMP/app.err" || fail "not two rules in effect"

# 2. A trailing comma: the two rules stay in effect, and a notification that stays says
#    where the mistake is and how many rules are kept.
with_rule hand.example | python3 -c 'import sys; sys.stdout.write(sys.stdin.read().replace("    }\n  ],", "    },\n  ],"))' \
  >"$QG_TMP/broken.json"
jq . "$QG_TMP/broken.json" >/dev/null 2>&1 && fail "the broken file reads: $(cat "$QG_TMP/broken.json")"
edit_rules <"$QG_TMP/broken.json"
line=$(grep -n '^  ],$' "$QG_TMP/broken.json" | cut -d: -f1)
wait_until notes_arrived 1 || fail "no notification for the broken rules.json"
note=$(notes | tail -1)
[ "$(jq -r .summary <<<"$note")" = "QuillGate could not read rules.json" ] || fail "summary: $note"
jq -r .body <<<"$note" | grep -q "^line $line, column 3: syntax error" || fail "no line $line in: $note"
jq -r .body <<<"$note" | grep -qF "goes on with the 2 rules it had" || fail "not the true count: $note"
[ "$(jq -c '[.urgency, .timeout]' <<<"$note")" = "[2,0]" ] || fail "the notification passes: $note"
"$quillgate" https://hand.example/b || fail "the second link was not handed over"
entry=$(decided_entry https://hand.example/b) || fail "log.json has no entry of the second link"
[ "${entry%% |*}" = "https://hand.example/b routed fakebrowser" ] || fail "the rules in effect changed: $entry"

# 3. The Rules tab shows it; a rule added in the window is refused and the file stays.
"$quillgate" || fail "the settings launch failed"
window=$(window_named "QuillGate Settings") || fail "no settings window was shown"
focus_window "$window" || fail "the settings window did not get the focus"
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab # General → Browsers → Signals → Rules
sleep 0.4                              # the paint
screenshot "$artifacts/hand-edits-rules-tab.png" "$window" || fail "the screenshot stayed empty"
xdotool key ctrl+n
sheet=$(window_named 'New Rule') || fail "Ctrl+N showed no rule editor"
focus_window "$sheet" || fail "the rule editor did not get the focus"
xdotool type --delay 10 "from the window"
xdotool key Tab Tab Tab
xdotool type --delay 10 "window.example"
xdotool key Return
alert=$(window_named "QuillGate" "$window") || fail "no alert for the refused change"
screenshot "$artifacts/hand-edits-refused.png" "$alert" || fail "the alert's screenshot stayed empty"
cmp -s "$rules" "$QG_TMP/broken.json" || fail "rules.json was changed: $(cat "$rules")"
[ -z "$(ls "$QUILLGATE_HOME" | grep corrupt)" ] || fail "a file was moved aside: $(ls "$QUILLGATE_HOME")"

# 4. Fixed by hand: the notification is withdrawn and the file's rules route.
first=$(jq .id <<<"$note")
with_rule fixed.example | edit_rules
wait_until closed "$first" || fail "the notification was not withdrawn"
wait_until taken 2 || fail "the fixed rules.json was not taken"
"$quillgate" https://fixed.example/c || fail "the third link was not handed over"
entry=$(decided_entry https://fixed.example/c) || fail "log.json has no entry of the third link"
[ "${entry%% |*}" = "https://fixed.example/c routed fakebrowser" ] || fail "log.json: $entry"
echo "hand edits: 4 passed, 0 failed"
