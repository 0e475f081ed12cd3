#!/usr/bin/env bash
# The Links, Integration and Link Types tabs of the settings window on a real X server,
# over a data folder with settings, remembered mail domains and a custom link type.
# Each tab is kept as a screenshot in BUILD/test-artifacts/. In Link Types, "tel" is
# taken over by a click on its switch and given back, and xdg-mime over the private XDG tree
# answers QuillGate, then the handler it had before.
source "$2/tests/support/script-start.sh" "$@" Xvfb xdotool import jq openbox xdg-mime
trap "end_session app wm xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

add_fake_browser otherbrowser "Other Browser"
cat > "$QUILLGATE_HOME/settings.json" <<'JSON'
{
  "updatePopularity": false,
  "forceHTTPS": true,
  "forceHTTPSExceptions": ["intranet.example", "*.corp.example"],
  "cleanCopiedLinks": true,
  "alternativeModifier": "shiftOption",
  "alternativeBrowser": {"browser": "otherbrowser", "privateMode": false},
  "focusDefault": {"target": {"browser": "fakebrowser", "privateMode": false}, "alwaysUse": true},
  "appLinkOverrides": {"zoom": false}
}
JSON
cat > "$QUILLGATE_HOME/mail-routes.json" <<'JSON'
{"example.com": {"app": {"_0": "thunderbird"}}, "example.org": {"app": {"_0": "thunderbird"}}}
JSON
echo '{"custom": {"obsidian": "Obsidian notes"}}' > "$QUILLGATE_HOME/link-types.json"
# Two phone programs and QuillGate's own entry; the soft phone handles tel links now.
for id in dialer softphone; do
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/bin/true %%u\nMimeType=x-scheme-handler/tel;\n' \
    "${id^}" > "$XDG_DATA_HOME/applications/$id.desktop"
done
printf '[Desktop Entry]\nType=Application\nName=QuillGate\nExec=%s %%u\nMimeType=x-scheme-handler/http;\n' \
  "$quillgate" > "$XDG_DATA_HOME/applications/quillgate.desktop"
xdg-mime default softphone.desktop x-scheme-handler/tel
[ "$(xdg-mime query default x-scheme-handler/tel)" = softphone.desktop ] || fail "the tree's tel handler"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
# The second launch must find this one's socket, or it becomes the instance itself.
wait_until listening || fail "the instance did not start"
"$quillgate" || fail "the second launch failed"
window=$(visible_window "$app") || fail "no settings window was shown"

shoot() {
  sleep 0.5  # the paint
  screenshot "$artifacts/$1" "$window" || fail "the screenshot $1 stayed empty"
}

focus_window "$window" || fail "the settings window did not get the focus"
# General → Browsers → Signals → Rules → Links.
xdotool key ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab
shoot settings-links.png
xdotool mousemove --window "$window" 4 300 click --repeat 25 5  # the wheel, down to Focus and the locked screen
shoot settings-links-lower.png
xdotool key ctrl+Tab
shoot settings-integration.png
xdotool mousemove --window "$window" 4 300 click --repeat 15 5  # the wheel, down to the tray icon
shoot settings-integration-lower.png
xdotool key ctrl+Tab

# The window's pixels in the rectangle WxH+X+Y (ImageMagick's geometry), as a checksum.
pixels() {
  import -window "$window" "$QG_TMP/probe.png" 2>/dev/null &&
    convert "$QG_TMP/probe.png" -crop "$1" +repage rgb:- | md5sum
}
# The tel row's switch and subtitle, where the screenshot shows them (rows are laid out
# the same after each refresh). The rows come once the registry is read on a worker:
# until then the switch's place is a plain background.
switch_place=16x16+757+292
subtitle_place=240x12+20+302
tel_switch_shown() {
  import -window "$window" "$QG_TMP/probe.png" 2>/dev/null &&
    [ "$(convert "$QG_TMP/probe.png" -crop "$switch_place" +repage -format %k info:)" -gt 1 ]
}
wait_until tel_switch_shown || fail "the Link Types tab shows no tel row"
shoot settings-link-types.png
subtitle=$(pixels "$subtitle_place")
subtitle_is() { [ "$(pixels "$subtitle_place")" = "$1" ]; }
subtitle_changed() { ! subtitle_is "$subtitle"; }

tel() { xdg-mime query default x-scheme-handler/tel; }
tel_is() { [ "$(tel)" = "$1" ]; }
press_tel_switch() { xdotool mousemove --window "$window" 765 300 click 1; }
press_tel_switch
wait_until tel_is quillgate.desktop || fail "tel after taking it over: $(tel)"
jq -e '.previous.tel == "softphone"' "$QUILLGATE_HOME/link-types.json" >/dev/null ||
  fail "link-types.json: $(cat "$QUILLGATE_HOME/link-types.json")"
# The tab reads the registry again after the change: the subtitle names the new handler.
wait_until subtitle_changed || fail "the tel row did not show its new handler"
shoot settings-link-types-taken.png
press_tel_switch
wait_until tel_is softphone.desktop || fail "tel after giving it back: $(tel)"
wait_until subtitle_is "$subtitle" || fail "the tel row did not show the handler it had before"
xdotool mousemove --window "$window" 818 300 click 1  # tel's "Apps…"
shoot settings-link-types-apps.png
echo "settings link tabs: 1 passed, 0 failed"
