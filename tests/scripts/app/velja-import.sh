#!/usr/bin/env bash
# Importing Velja's settings on a real X server, as a user does it: `quillgate
# quillgate://import` finds no copy at Velja's usual place and opens the file chooser in
# the home folder, with a line saying where Velja keeps the file on the Mac; it picks the
# copy in Downloads (written by Python's plistlib, converted to XML by plistutil), the
# preview lists what will change in this desktop's words and warns of what cannot work
# here, "Import" writes settings.json and rules.json as the preview said and then says
# what it did. Screenshots: BUILD/test-artifacts/velja-import-*.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb xdotool import jq openbox python3 plistutil xclip
trap "end_session app wm xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# Two more browsers, known here by their desktop entries; Velja names them by their
# macOS bundle identifiers.
add_fake_browser chromium "Chromium"
add_fake_browser firefox "Firefox"
# Slack, which links come from, is installed here under its Linux id; Evolution, the
# source of another of Velja's rules, is not.
cat >"$XDG_DATA_HOME/applications/slack.desktop" <<'ENTRY'
[Desktop Entry]
Type=Application
Name=Slack
Exec=/bin/true
ENTRY
mkdir -p "$HOME/Downloads"
python3 "$source_dir/tests/fixtures/Import/velja-prefs.py" "$QG_TMP/velja-binary.plist" binary
plistutil -i "$QG_TMP/velja-binary.plist" -o "$HOME/Downloads/com.tolvaskar.Velja.plist" -f xml
settings_before=$(cat "$QUILLGATE_HOME/settings.json")

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
# Nothing is shown at start (no copy at Velja's place); the command below must reach
# this instance.
wait_until listening || fail "the instance did not start"

shoot() {
  sleep 0.5  # the paint
  import -window root "$artifacts/$1" || fail "no screenshot $1"
}
focus() { focus_window "$1" || fail "the window $(xdotool getwindowname "$1") did not get the focus"; }

"$quillgate" 'quillgate://import' || fail "the command was not handed over"
chooser=$(window_named 'Select com.tolvaskar.Velja.plist') || { shoot velja-import-no-chooser.png; fail "no file chooser"; }
shoot velja-import-chooser-opened.png
no_window --name '^QuillGate$' || fail "an alert came for the file that is only on the Mac"
focus "$chooser"
xdotool type --delay 5 "$HOME/Downloads/com.tolvaskar.Velja.plist"
shoot velja-import-chooser.png
xdotool key Return
preview=$(window_named QuillGate) || { shoot velja-import-no-preview.png; fail "no preview"; }
shoot velja-import-preview.png
[ "$(cat "$QUILLGATE_HOME/settings.json")" = "$settings_before" ] || fail "settings changed before Import"
[ "$(jq '.rules | length' "$QUILLGATE_HOME/rules.json")" = 1 ] || fail "rules changed before Import"

# A window's text as a user copies it (Ctrl+A and Ctrl+C in the text).
copied() { xclip -selection clipboard -o 2>/dev/null || true; }
clipboard_holds() { copied | grep -qF -- "$1"; }
focus "$preview"
xdotool mousemove --window "$preview" 200 150 click 1  # into the preview's lines
xdotool key ctrl+a ctrl+c
wait_until clipboard_holds "(from Velja)" || fail "the preview's lines could not be copied: $(copied)"
lines=$(copied)
printf '%s\n' "$lines" >"$artifacts/velja-import-preview.txt"
has_line() { grep -qF -- "$1" <<<"$lines" || fail "the preview has no line with \"$1\": see velja-import-preview.txt"; }
has_line "+ New rule “Slack links (from Velja)” (from slack → Firefox)."
has_line "! Rule “Wörk — ünïcode” is imported switched off"
has_line "(chrome.example, www.chrome.example → Chromium)."
has_line "+ Alternative browser keys: Shift+Alt."
has_line "= Show the icon in the tray: already On."
has_line "! Open links in the background (the browser stays behind)"
for word in "⌥" "⇧" "⌘" "menu bar"; do
  ! grep -qF -- "$word" <<<"$lines" || fail "the preview writes \"$word\": see velja-import-preview.txt"
done
xdotool key Return  # "Import", the default button

# What was done is said once it is done.
result=$(window_named QuillGate "$preview") || { shoot velja-import-no-result.png; fail "no result after Import"; }
shoot velja-import-result.png
focus "$result"
xdotool mousemove --window "$result" 150 100 click 1  # into the result line
xdotool key ctrl+a ctrl+c
wait_until clipboard_holds "change(s) imported" || fail "no result line to copy: $(copied)"
copied >"$artifacts/velja-import-result.txt"
clipboard_holds "change(s) imported, 1 rule(s) switched off: “Wörk — ünïcode (from Velja)”" ||
  fail "the result line: $(copied)"
xdotool key Return

rule_count_is() { [ "$(jq '.rules | length' "$QUILLGATE_HOME/rules.json")" = "$1" ]; }
wait_until rule_count_is 8 ||
  fail "rules.json: $(jq -c '[.rules[].name]' "$QUILLGATE_HOME/rules.json")"
s="$QUILLGATE_HOME/settings.json"
check() { jq -e "$1" "$s" >/dev/null || fail "settings.json does not hold $1: $(jq -c . "$s")"; }
check '.forceHTTPS == true'
check '.noPickerWhenLocked == false'
check '.alternativeModifier == "shiftOption"'
check '.alternativeBrowser == {"browser": "chromium"}'
check '[.targetOrder[].browser][0:2] == ["firefox", "chromium"]'
check '.appLinkOverrides == {"zoom": false}'
check '.updatePopularity == false'  # untouched by the import
check '.alwaysAsk == true and .stripTracking == true and .showMenuBarIcon == true'
check '.openInBackground == false'  # not available on this desktop: left off
r="$QUILLGATE_HOME/rules.json"
names=$(jq -c '[.rules[].name]' "$r")
[ "$names" = '["Example in the fake browser","X (Twitter) in Firefox (from Velja)","Wörk — ünïcode (from Velja)","Docs (from Velja)","Regex (from Velja)","Nested (from Velja)","Slack links (from Velja)","Chrome work (from Velja)"]' ] ||
  fail "rule names: $names"
jq -e '.rules[2] | .action == {"open": {"browser": "chromium"}, "newWindow": true}
  and .enabled == false
  and .match.all[1] == {"sourceApp": "org.gnome.Evolution"}
  and (.match.all[0].any | length) == 4' "$r" >/dev/null || fail "the converted rule: $(jq -c '.rules[2]' "$r")"
jq -e '.rules[6] | .enabled == true and .match == {"sourceApp": "slack"}' "$r" >/dev/null ||
  fail "the Slack rule: $(jq -c '.rules[6]' "$r")"
jq -e '.rules[7].action == {"open": {"browser": "chromium"}}' "$r" >/dev/null ||
  fail "the Chrome rule: $(jq -c '.rules[7]' "$r")"
jq -e '.rules[4] | .enabled == false and (.action.prompt | length) == 3
  and .match.urlRegex == "^https?://(?:www\\.)?example\\.(org|net)"' "$r" >/dev/null ||
  fail "the prompt rule: $(jq -c '.rules[4]' "$r")"
jq -e '.rules[1].match == {"any": [{"host": "*.twitter.com"}, {"host": "*.x.com"}]}' "$r" >/dev/null ||
  fail "the service rule: $(jq -c '.rules[1]' "$r")"
shoot velja-import-done.png

# With the copy at Velja's usual place the next start offers the import, once: the
# preview finds everything in place already and has only its OK button.
kill "$app"; wait "$app" 2>/dev/null || true; app=""
velja_place="$HOME/Library/Containers/com.tolvaskar.Velja/Data/Library/Preferences"
mkdir -p "$velja_place"
cp "$QG_TMP/velja-binary.plist" "$velja_place/com.tolvaskar.Velja.plist"
rules_before=$(cat "$r")
"$quillgate" --foreground >>"$QG_TMP/app.out" 2>>"$QG_TMP/app.err" &
app=$!
offer=$(window_named QuillGate) || fail "no import offer at start"
shoot velja-import-offer.png
wait_until grep -q '^veljaImportOffered=true' "$XDG_CONFIG_HOME/quillgate/quillgate.ini" || fail "the offer was not remembered"
focus "$offer"
xdotool key Return  # "Preview Import…"
same=$(window_named QuillGate "$offer") || fail "no preview after the offer"
shoot velja-import-nothing-to-change.png
focus "$same"
xdotool key Return
wait_until no_window --name "^QuillGate\$" || fail "the preview stayed open"
[ "$(cat "$r")" = "$rules_before" ] || fail "rules.json changed though nothing was to change"
echo "velja import: 2 passed, 0 failed"
