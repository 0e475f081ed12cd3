#!/usr/bin/env bash
# The settings window on a real X server, driven with the keyboard as a user would:
# a second `quillgate` without links brings the window up, the Rules tab's editor
# adds "example.org opens in the fake browser", rules.json holds the rule, and the
# next link of example.org opens the fake browser without the picker; Escape in the
# filled-in editor asks before dropping the rule, and closes the window. Screenshots of
# the Rules tab and the editor sheet are kept in BUILD/test-artifacts/.
source "$2/tests/support/script-start.sh" "$@" Xvfb xdotool import jq openbox
trap "end_session app wm xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# No rules yet: example.org would go to the picker.
echo '{"rules": [], "version": 1}' > "$QUILLGATE_HOME/rules.json"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"

"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
# The second launch must find this one's socket, or it becomes the instance itself.
wait_until listening || fail "the instance did not start"
# A later launch without links brings the settings window.
"$quillgate" || fail "the second launch failed"
window=$(visible_window "$app") || fail "no settings window was shown"
[ "$(xdotool getwindowname "$window")" = "QuillGate Settings" ] || fail "window: $(xdotool getwindowname "$window")"

shoot() {
  sleep 0.4  # the paint
  screenshot "$artifacts/$2" "$1" || fail "the screenshot $2 stayed empty"
}

focus_window "$window" || fail "the settings window did not get the focus"
# General → Browsers → Signals → Rules.
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab
shoot "$window" settings-rules-empty.png

xdotool key ctrl+n
sheet=$(window_named 'New Rule') || fail "Ctrl+N showed no rule editor"
focus_window "$sheet" || fail "the rule editor did not get the focus"
# Name, then Enabled and Condition, then the condition's text.
xdotool type --delay 10 "example.org opens in the fake browser"
xdotool key Tab Tab Tab
xdotool type --delay 10 "example.org"
shoot "$sheet" settings-rule-editor.png
# Escape in a sheet with text asks first; Escape again keeps editing.
xdotool key Escape
question=$(window_named 'Discard Changes\?') || fail "Escape in the filled-in sheet asked nothing"
focus_window "$question" || fail "the question did not get the focus"
xdotool key Escape
wait_until no_window --name '^Discard Changes\?$' || fail "Escape did not leave the question"
[ -n "$(shown_window_named 'New Rule')" ] || fail "the sheet was dropped after keeping on editing"
focus_window "$sheet" || fail "the rule editor did not get the focus back"
xdotool key Return
rule_count_is() { [ "$(jq '.rules | length' "$QUILLGATE_HOME/rules.json")" = "$1" ]; }
wait_until rule_count_is 1 || fail "rules.json: $(cat "$QUILLGATE_HOME/rules.json")"
rule=$(jq -c '.rules[0] | {name, enabled, match, action}' "$QUILLGATE_HOME/rules.json")
expected='{"name":"example.org opens in the fake browser","enabled":true,"match":{"host":"example.org"},"action":{"open":{"browser":"fakebrowser"}}}'
[ "$(jq -c '.rules[0] | {name, enabled, action}' "$QUILLGATE_HOME/rules.json")" = \
  '{"name":"example.org opens in the fake browser","enabled":true,"action":{"open":{"browser":"fakebrowser"}}}' ] ||
  fail "saved rule: $rule"
jq -e '.rules[0].match | tostring | contains("example.org")' "$QUILLGATE_HOME/rules.json" >/dev/null ||
  fail "saved condition: $rule"
shoot "$window" settings-rules.png

"$quillgate" https://example.org/x || fail "the link was not handed over"
wait_for_calls 1 || fail "the fake browser was not started"
args=$(cat "$QG_TMP"/calls/*.args)
[ "$args" = "https://example.org/x" ] || fail "fake browser arguments: $args"
entry=$(decided_entry https://example.org/x) || fail "log.json has no decided entry"
[ "${entry%% |*}" = "https://example.org/x routed fakebrowser" ] || fail "log.json: $entry"
# Escape closes the settings window, as it closes the other windows.
focus_window "$window" || fail "the settings window did not get the focus again"
xdotool key Escape
wait_until no_window --name '^QuillGate Settings$' || fail "Escape did not close the settings window"
echo "settings rules: 1 passed, 0 failed"
