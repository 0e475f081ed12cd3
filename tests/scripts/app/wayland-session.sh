#!/usr/bin/env bash
# QuillGate as a native Wayland client of sway (headless back end, with XWayland):
# a link handed over with the launcher's activation token is routed, logged and opened
# with the token in the browser's environment; the picker of a "pick" command URL,
# shown while the seat has never had a keyboard, takes a key without a click once one
# has joined, a keyboard joining the seat while it is up cancels nothing, and the
# browser chosen gets a fresh token from the compositor;
# `quillgate --launcher` shows the launcher; quillgate-share --selection hands over
# the selected link through XWayland; a link clicked in a native Wayland window is
# routed by a rule on that window's title, read from sway's window list; with a browser's
# native window in front, that browser comes first in the picker; a tracked link copied in a Wayland window is
# cleaned through the compositor's protocol for clipboard tools, also when QuillGate
# runs as an X client of XWayland; symbols typed by wtype that the picker has no key for
# neither choose nor cancel, a running program's window that asks for the focus ends no
# picker, and a picker shows in front of a fullscreen window. Screenshots of the picker, the launcher and the
# copied-links status are kept in BUILD/test-artifacts/. Skipped only where sway cannot start at all (a
# failure with QG_REQUIRE_TOOLS=1).
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
share="$build/share/quillgate-share"
[ -x "$quillgate" ] && [ -x "$share" ] || { echo "no $quillgate or $share"; exit 1; }
for tool in sway swaymsg wtype grim jq xclip wl-copy wl-paste xdotool xmessage; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done

export QG_TMP=$(mktemp -d)
app=""
compositor=""
keyboard=""
clip=""
chat=""
source "$source_dir/tests/support/fakeenv.sh"
trap "end_session app keyboard clip chat compositor" EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}
passed=0
pass() { passed=$((passed + 1)); }

if ! start_sway; then
  echo "sway did not start; its output:"
  sed 's/^/  sway: /' "$QG_TMP/sway.log"
  [ "${QG_REQUIRE_TOOLS:-}" = 1 ] && fail "no Wayland compositor"
  echo "SKIP: no Wayland compositor could be started here"
  exit 0
fi
add_fake_browser otherbrowser "Other Browser"
printf '{"updatePopularity": false, "cleanCopiedLinks": true, "useSourceWindow": true}\n' \
  >"$QUILLGATE_HOME/settings.json"
# Links clicked in a window titled "… #releases …" go to the other browser.
python3 - "$QUILLGATE_HOME/rules.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
doc["rules"].insert(0, {"action": {"open": {"browser": "otherbrowser"}}, "enabled": True,
                        "id": "5E0C4F55-2A6B-4F1E-8D3C-7A9B0C1D2E3F", "match": {"sourceWindow": ".*#releases.*"},
                        "name": "Release chat in the other browser"})
# Links clicked in a window titled "… - Acme" too; the viewer's other links are ignored (10).
doc["rules"][1:1] = [
    {"action": {"open": {"browser": "otherbrowser"}}, "enabled": True, "id": "7A0C4F55-2A6B-4F1E-8D3C-7A9B0C1D2E3F",
     "match": {"sourceWindow": " - Acme$"}, "name": "Acme mail in the other browser"},
    {"action": {"ignore": True}, "enabled": True, "id": "7B0C4F55-2A6B-4F1E-8D3C-7A9B0C1D2E3F",
     "match": {"sourceApp": "org.example.Viewer"}, "name": "Nothing else from the viewer"},
]
json.dump(doc, open(sys.argv[1], "w"))
PY
# A chat program: its desktop entry, a command that hands its links over as a click in
# it does, and its native window (below).
cat >"$XDG_DATA_HOME/applications/chatapp.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Chat App
Exec=$QG_TMP/bin/chatapp %U
ENTRY
printf '#!/bin/sh\n"%s" "$@"\n' "$quillgate" >"$QG_TMP/bin/chatapp"
chmod +x "$QG_TMP/bin/chatapp"
artifacts="$build/test-artifacts"
mkdir -p "$artifacts"
# The first start of fake browser ID for LINK, its environment file.
env_of() { grep -lxF -- "$1" "$QG_TMP"/calls/*.args | head -1 | sed 's/\.args$/.env/'; }

"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "the instance does not take links"

# 1. A launcher's token goes with the link to the browser the rules choose.
XDG_ACTIVATION_TOKEN=launcher-token-1 "$quillgate" https://example.org/routed || fail "handing over: $?"
wait_opened https://example.org/routed || fail "the routed link was not opened"
routed=$(decided_entry https://example.org/routed) || fail "log.json has no entry for the routed link"
[ "${routed%% |*}" = "https://example.org/routed routed fakebrowser" ] || fail "log.json: $routed"
environment=$(cat "$(env_of https://example.org/routed)")
[ "$environment" = $'XDG_ACTIVATION_TOKEN=launcher-token-1\nDESKTOP_STARTUP_ID=launcher-token-1' ] ||
  [ "$environment" = $'DESKTOP_STARTUP_ID=launcher-token-1\nXDG_ACTIVATION_TOKEN=launcher-token-1' ] ||
  fail "the browser's environment: $environment"
pass

# 2. The picker, a native window, takes keys from the seat's keyboard without a click. It
#    is shown while the seat has never had a keyboard (as on a touch screen), which asks
#    nothing of the seat that it cannot give; a keyboard joins after.
"$quillgate" 'quillgate://pick?url=https://example.org/picked' || fail "handing over the pick command: $?"
picker() { sway_window '.app_id == "quillgate" and .focused' '"\(.id) \(.shell)"'; }
shown=$(wait_for_output picker) || fail "no focused picker window: $(swaymsg -t get_tree | jq -c '[recurse(.nodes[]?, .floating_nodes[]?) | select(.pid != null) | {app_id, name, shell, focused}]')"
[ "${shown#* }" = xdg_shell ] || fail "the picker is no native Wayland window: $shown"
wait_until grim "$artifacts/picker-wayland.png" || fail "no screenshot of the picker"
wtype -s 3600000 &
keyboard=$!
# A keyboard joins the seat and leaves again: the picker keeps the link.
wtype -s 300
sleep 1
wait_until entry_is https://example.org/picked "pending - -" ||
  fail "the picker did not keep its link: $(entry_fields https://example.org/picked)"
[ -n "$(picker)" ] || fail "the picker is gone after a keyboard joined"
pass
wtype -s 300 2  # the keys of a keyboard come once it has joined the seat
wait_until was_opened https://example.org/picked || fail "the key 2 opened nothing"
picked=$(decided_entry https://example.org/picked) || fail "log.json has no decided entry"
[[ "$picked" == "https://example.org/picked picked "* ]] || fail "log.json: $picked"
token=$(sed -n 's/^XDG_ACTIVATION_TOKEN=//p' "$(env_of https://example.org/picked)")
[ -n "$token" ] && [ "$token" != launcher-token-1 ] || fail "the chosen browser got no fresh token: '$token'"
grep -qx "DESKTOP_STARTUP_ID=$token" "$(env_of https://example.org/picked)" || fail "DESKTOP_STARTUP_ID differs"
pass

# 3. The launcher from the command line, as a desktop shortcut runs it.
"$quillgate" --launcher || fail "quillgate --launcher: $?"
launcher() { sway_window '.app_id == "quillgate" and .name == "Open URL"' '.id'; }
wait_for_output launcher >/dev/null || fail "quillgate --launcher showed no launcher"
wait_until grim "$artifacts/launcher-wayland.png" || fail "no screenshot of the launcher"
wtype -s 300 -k Escape
launcher_closed() { [ -z "$(launcher)" ]; }
wait_until launcher_closed || fail "Escape did not close the launcher"
pass

# 4. The selection, read through XWayland, shared with QuillGate.
printf 'https://example.org/selected' | xclip -selection primary 2>/dev/null &
clip=$!
selection_taken() { [ -n "$(xclip -selection primary -o 2>/dev/null)" ]; }
wait_until selection_taken || fail "xclip did not take the selection"
PATH="$build/app:$PATH" "$share" --selection || fail "quillgate-share --selection: exit status $?"
selected=$(decided_entry https://example.org/selected) || fail "the selected link was not logged"
[ "${selected%% |*}" = "https://example.org/selected routed fakebrowser" ] || fail "log.json: $selected"
pass

# 5. A link clicked in a native Wayland window: sway's window list names the window's
#    app id and title, and the rule on the title sends the link to the other browser.
"$build/tests/tools/qg-named-window" chatapp "Team chat - #releases" &
chat=$!
chat_focused() { sway_window '.app_id == "chatapp" and .focused' '.id'; }
wait_for_output chat_focused >/dev/null || fail "the chat window is not in front"
"$QG_TMP/bin/chatapp" https://example.org/from-chat || fail "handing over from the chat: $?"
from_chat=$(decided_entry https://example.org/from-chat) || fail "the link from the chat was not logged"
[ "${from_chat%% |*}" = "https://example.org/from-chat routed otherbrowser" ] || fail "log.json: $from_chat"
kill "$chat"; wait "$chat" 2>/dev/null || true
chat=""
pass

# 6. "Prefer the browser in front" with a browser's native window in front: sway's window
#    list names it, and it comes first in the picker, before the browser used last and
#    most (a rule opens the link before in that one), so Return opens the link there.
"$quillgate" https://example.org/before-front || fail "handing over: $?"
wait_opened https://example.org/before-front || fail "the link before the browser came to the front was not opened"
"$build/tests/tools/qg-named-window" otherbrowser "News - Other Browser" &
chat=$!
browser_focused() { sway_window '.app_id == "otherbrowser" and .focused' '.id'; }
wait_for_output browser_focused >/dev/null || fail "the browser's window is not in front"
"$quillgate" 'quillgate://pick?url=https://news.example.net/in-front' || fail "handing over the pick command: $?"
wait_for_output picker >/dev/null || fail "no picker for the link with a browser in front"
wtype -s 300 -k Return
in_front=$(decided_entry https://news.example.net/in-front) || fail "Return in the picker opened nothing"
[[ "$in_front" == "https://news.example.net/in-front picked otherbrowser"* ]] ||
  fail "the browser in front was not first in the picker: $in_front"
kill "$chat"; wait "$chat" 2>/dev/null || true
chat=""
pass

# 6b. A window that appears while the picker is up takes the focus (sway gives a new
#     window the focus): it is not the user's doing, so the picker stays up and asks for
#     the keyboard back; sway refuses a window that asks for itself, so the picker shows
#     that it waits (screenshot picker-wayland-waits.png) and takes a key once the user
#     goes to it.
"$quillgate" 'quillgate://pick?url=https://example.org/late-window' || fail "handing over the pick command: $?"
wait_for_output picker >/dev/null || fail "no picker for the link before the late window"
"$build/tests/tools/qg-named-window" late "Late window" "$QG_TMP/late-focus" &
chat=$!
wait_until test -s "$QG_TMP/late-focus" || fail "the late window never had the focus"
sleep 1
wait_until entry_is https://example.org/late-window "pending - -" ||
  fail "the late window ended the picker: $(entry_fields https://example.org/late-window)"
picker_up() { sway_window '.app_id == "quillgate" and .name == "QuillGate"' '.id'; }
[ -n "$(picker_up)" ] || fail "the picker is gone after the late window appeared"
wait_until grim "$artifacts/picker-wayland-waits.png" || fail "no screenshot of the waiting picker"
[ -n "$(picker)" ] || swaymsg '[app_id="quillgate" title="^QuillGate$"] focus' >/dev/null
wait_for_output picker >/dev/null || fail "the picker did not get the keyboard when the user went to it"
wtype -s 300 2
wait_until was_opened https://example.org/late-window || fail "the key 2 opened nothing after the late window"
kill "$chat"; wait "$chat" 2>/dev/null || true
chat=""
pass

# 7. A tracked link copied in a native Wayland window reads back cleaned there: QuillGate,
#    a Wayland client in the background, watches through the clipboard-tool protocol.
# wl-copy reads back as COPIED once QuillGate has replaced it (it then ends by itself).
copy_and_expect() {
  local copied=$1 expected=$2 how=$3
  wl-copy -- "$copied" || fail "wl-copy: $?"
  pasted() { [ "$(wl-paste -n 2>/dev/null)" = "$expected" ]; }
  wait_until pasted || fail "$how: the copied link reads back as '$(wl-paste -n 2>/dev/null)'"
}
copy_and_expect 'https://example.org/copied?utm_source=news&id=7' 'https://example.org/copied?id=7' \
  "through the clipboard-tool protocol"
# A copy without tracking is left alone.
copy_and_expect 'https://example.org/plain?id=8' 'https://example.org/plain?id=8' "left alone"
"$quillgate" 'quillgate://settings' || fail "opening the settings: $?"
settings() { sway_window '.app_id == "quillgate" and .name == "QuillGate Settings"' '.id'; }
wait_for_output settings >/dev/null || fail "no settings window"
pass

# The picker and the launcher at the keyboard of typing tools and on a scaled screen:
# a. at output scale 1.5 (1280x800 shows 853x533 points) the picker with its open-windows
#    panel fits on the screen;
# b. letters typed by wtype (whose own keymap puts them where the digits are) filter the
#    browsers instead of choosing one, and Return opens the one left;
# c. a link submitted in the launcher reaches its browser with an activation token.
swaymsg output HEADLESS-1 scale 1.5 >/dev/null || fail "swaymsg: cannot scale the output"
"$quillgate" 'quillgate://pick?url=https://example.org/typed' || fail "handing over the pick command: $?"
# The picker, not the settings window left open above.
picker_panel() { sway_window '.app_id == "quillgate" and .name == "QuillGate" and .focused' "$1"; }
wait_for_output picker_panel .id >/dev/null || fail "no focused picker on the scaled output"
# The open-windows panel widens the picker once it is shown: the size is read once it stays.
picker_rect() { picker_panel '"\(.rect.x) \(.rect.y) \(.rect.width) \(.rect.height)"'; }
steady_rect() { local a; a=$(picker_rect); sleep 0.5; [ -n "$a" ] && [ "$a" = "$(picker_rect)" ] && echo "$a"; }
# Whether the picker, once its size stays, lies within the output that is WIDTH points wide.
picker_fits() {
  local rect px py pw ph ox oy ow oh
  rect=$(wait_for_output steady_rect) || { echo "the picker's size does not settle"; return 1; }
  read -r px py pw ph <<<"$rect"
  read -r ox oy ow oh <<<"$(swaymsg -t get_outputs | jq -r '.[0].rect | "\(.x) \(.y) \(.width) \(.height)"')"
  [ "$ow" = "$1" ] || { echo "the output is ${ow}x${oh}"; return 1; }
  [ "$px" -ge "$ox" ] && [ "$py" -ge "$oy" ] && [ $((px + pw)) -le $((ox + ow)) ] && [ $((py + ph)) -le $((oy + oh)) ] ||
    { echo "the picker ($pw x $ph at $px,$py) does not fit the ${ow}x${oh} output"; return 1; }
}
why=$(picker_fits 853) || fail "at 1.5: $why"
wait_until grim "$artifacts/picker-wayland-scaled.png" || fail "no screenshot of the scaled picker"
# The scale changes while the picker is up, with the shortcuts shown: it is fitted again.
wtype -s 300 -k question
swaymsg output HEADLESS-1 scale 2 >/dev/null || fail "swaymsg: cannot scale the output"
fits_at_2() { picker_fits 640 >"$QG_TMP/why"; }
wait_until fits_at_2 || fail "at 2, after a change while it was up: $(cat "$QG_TMP/why")"
wait_until grim "$artifacts/picker-wayland-scale-2.png" || fail "no screenshot of the picker at 2"
wtype -s 300 -k question
swaymsg output HEADLESS-1 scale 1.5 >/dev/null
pass
wtype -s 300 ot
sleep 1
wait_until entry_is https://example.org/typed "pending - -" ||
  fail "typed letters chose a browser: $(entry_fields https://example.org/typed)"
wtype -s 300 -k Return
typed=$(decided_entry https://example.org/typed) || fail "Return after typing opened nothing"
[[ "$typed" == "https://example.org/typed picked otherbrowser"* ]] || fail "the letters did not filter: $typed"
swaymsg output HEADLESS-1 scale 1 >/dev/null
pass
# d. Symbols the picker has no key for, typed by wtype (whose keymap numbers them from the
#    place of Escape on a keyboard, 9, on over the digits'): they neither choose nor cancel,
#    but filter; Escape clears that filter, and a digit still chooses.
"$quillgate" 'quillgate://pick?url=https://example.org/symbols' || fail "handing over the pick command: $?"
wait_for_output picker_panel .id >/dev/null || fail "no focused picker for the symbols"
for typed in x-y . é; do
  wtype -s 300 -- "$typed"
  sleep 1
  entry_is https://example.org/symbols "pending - -" ||
    fail "wtype $typed answered the picker: $(entry_fields https://example.org/symbols)"
  [ -n "$(picker_panel .id)" ] || fail "the picker is gone after wtype $typed"
done
wtype -s 300 -k Escape
sleep 1
entry_is https://example.org/symbols "pending - -" || fail "Escape after the symbols: $(entry_fields https://example.org/symbols)"
wtype -s 300 2
symbols=$(decided_entry https://example.org/symbols) || fail "the key 2 after the symbols opened nothing"
[[ "$symbols" == "https://example.org/symbols picked "* ]] || fail "log.json: $symbols"
pass
"$quillgate" --launcher || fail "quillgate --launcher: $?"
wait_for_output launcher >/dev/null || fail "quillgate --launcher showed no launcher"
wtype -s 300 example.org/launched
wtype -s 300 -k Return
wait_opened https://example.org/launched || fail "the launcher's link was not opened"
token=$(sed -n 's/^XDG_ACTIVATION_TOKEN=//p' "$(env_of https://example.org/launched)")
[ -n "$token" ] || fail "the launcher's link reached its browser without an activation token"
grep -qx "DESKTOP_STARTUP_ID=$token" "$(env_of https://example.org/launched)" || fail "DESKTOP_STARTUP_ID differs"
pass

# e. A running program's window (an X window, as a browser's on XWayland) that asks for
#    the focus 1, 5 and 10 s after the picker showed, which sway gives it
#    (focus_on_window_activation focus), ends nothing: the picker waits, and takes the
#    user's key once the user goes back to it.
xmessage -title "Running Browser" running &
chat=$!
running=$(DISPLAY=$DISPLAY xdotool search --sync --onlyvisible --name "^Running Browser$" | head -1)
[ -n "$running" ] || fail "the running program showed no window"
"$quillgate" 'quillgate://pick?url=https://example.org/asked' || fail "handing over the pick command: $?"
wait_for_output picker_panel .id >/dev/null || fail "no focused picker while a program runs"
running_focused() { sway_window '.name == "Running Browser" and .focused' '.id'; }
for after in 1 4 5; do
  sleep "$after"
  xdotool windowactivate "$running" 2>/dev/null || true
  wait_for_output running_focused >/dev/null || fail "sway did not give the asking window the focus"
  sleep 1
  entry_is https://example.org/asked "pending - -" ||
    fail "a window that asked for the focus ended the picker: $(entry_fields https://example.org/asked)"
  [ -n "$(picker_up)" ] || fail "the picker is gone after a window asked for the focus"
done
wait_until grim "$artifacts/picker-wayland-asked.png" || fail "no screenshot of the waiting picker"
[ -n "$(picker)" ] || swaymsg '[app_id="quillgate" title="^QuillGate$"] focus' >/dev/null
wait_for_output picker >/dev/null || fail "the picker did not get the keyboard when the user went to it"
wtype -s 300 2
asked=$(decided_entry https://example.org/asked) || fail "the key 2 opened nothing after the requests"
[[ "$asked" == "https://example.org/asked picked "* ]] || fail "log.json: $asked"
kill "$chat"; wait "$chat" 2>/dev/null || true
chat=""
pass

# f. A link for the picker while a window fills the screen: the picker shows in front of
#    it (that window leaves fullscreen; sway maps a new window behind one), with the keyboard.
xmessage -title "Full Video" video &
chat=$!
xdotool search --sync --onlyvisible --name "^Full Video$" >/dev/null || fail "the video window did not show"
swaymsg '[title="^Full Video$"] fullscreen enable' >/dev/null || fail "swaymsg: no fullscreen"
video_full() { sway_window '.name == "Full Video" and .fullscreen_mode == 1 and .focused' '.id'; }
wait_for_output video_full >/dev/null || fail "the video window is not fullscreen in front"
"$quillgate" 'quillgate://pick?url=https://example.org/over-video' || fail "handing over the pick command: $?"
shown_picker() { sway_window '.app_id == "quillgate" and .name == "QuillGate" and .focused and .visible' '.id'; }
wait_for_output shown_picker >/dev/null ||
  fail "the picker is not shown with the keyboard over the fullscreen window: $(swaymsg -t get_tree | jq -c '[recurse(.nodes[]?, .floating_nodes[]?) | select(.pid != null) | {name, focused, visible, fullscreen_mode}]')"
wait_until grim "$artifacts/picker-wayland-over-fullscreen.png" || fail "no screenshot of the picker over the video"
wtype -s 300 2
video=$(decided_entry https://example.org/over-video) || fail "the key 2 opened nothing over the video"
[[ "$video" == "https://example.org/over-video picked "* ]] || fail "log.json: $video"
kill "$chat"; wait "$chat" 2>/dev/null || true
chat=""
pass

# 8. QuillGate as an X client of XWayland (QT_QPA_PLATFORM=xcb) cleans copies made in
#    Wayland windows too: it watches the seat's clipboard the same way, as XWayland of
#    wlroots hands it to X clients only while one of their windows is in front.
kill "$app"; wait "$app" 2>/dev/null || true
app=""
QT_QPA_PLATFORM=xcb "$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "the instance on XWayland does not take links"
# Once a link is routed the model has started, and the clipboard is watched.
"$quillgate" https://example.org/xwayland-ready || fail "handing over: $?"
wait_opened https://example.org/xwayland-ready || fail "the instance on XWayland routed nothing"
copy_and_expect 'https://example.org/xwayland?fbclid=abc&id=9' 'https://example.org/xwayland?id=9' \
  "QuillGate on XWayland"
pass

# 9. With a native Wayland window in front, quillgate-share reads the clipboard and the
#    primary selection through the compositor's protocol for clipboard tools (XWayland
#    hands them only to X windows in front).
"$build/tests/tools/qg-named-window" notes "Notes" &
chat=$!
notes_focused() { sway_window '.app_id == "notes" and .focused' '.id'; }
wait_for_output notes_focused >/dev/null || fail "the notes window is not in front"
for kind in clipboard selection; do
  link="https://example.org/native-$kind"
  if [ "$kind" = clipboard ]; then wl-copy -- "$link"; else wl-copy --primary -- "$link"; fi
  PATH="$build/app:$PATH" "$share" "--$kind" || fail "quillgate-share --$kind with a native window in front: $?"
  shared=$(decided_entry "$link") || fail "the link of the $kind was not logged"
  [ "${shared%% |*}" = "$link routed fakebrowser" ] || fail "log.json: $shared"
done
kill "$chat"; wait "$chat" 2>/dev/null || true
chat=""
pass

# 10. A native GTK window opens a link through GIO, which starts QuillGate through a
#     double fork with an activation token that names nobody: the window active at the
#     click names the program, by its app id among the entries that start it, and its
#     title decides the link by a rule on it (above a rule that ignores the program's links).
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  fail "python3-gi or gir1.2-gtk-3.0 is missing (scripts/setup installs them)"
# GTK takes its window for the active one once the seat's keyboard is in it.
if [ -z "$keyboard" ] || ! kill -0 "$keyboard" 2>/dev/null; then
  wtype -s 3600000 &
  keyboard=$!
fi
make_default_browser "$quillgate"
add_gtk_program qg-viewer
add_entry aaa-viewer-settings "Viewer Settings" "$QG_TMP/bin/qg-viewer --preferences"
add_entry org.example.Viewer "Viewer" "$QG_TMP/bin/qg-viewer %U"
GDK_BACKEND=wayland NO_AT_BRIDGE=1 XDG_DATA_DIRS="$XDG_DATA_HOME:$XDG_DATA_DIRS:/usr/share" \
  "$QG_TMP/bin/qg-viewer" org.example.Viewer "Mail - Inbox - Acme" https://example.org/from-gtk \
  >"$QG_TMP/viewer.log" 2>&1 &
chat=$!
from_gtk=$(decided_entry https://example.org/from-gtk) ||
  fail "the GTK window's link was not logged: $(cat "$QG_TMP/viewer.log")"
wait_until entry_is https://example.org/from-gtk "routed otherbrowser org.example.Viewer" ||
  fail "the GTK window's link: $(entry_fields https://example.org/from-gtk); $from_gtk"
# (GIO's middle process may still be there when the link arrives: then the chain of
# processes names the program itself, which the trace says as well.)
[[ "$from_gtk" == *"[source] org.example.Viewer, found by the window active at the click"* ||
   "$from_gtk" == *"[source] org.example.Viewer, found by its process"* ]] ||
  fail "the trace does not say how the source was found: $from_gtk"
kill "$chat"; wait "$chat" 2>/dev/null || true
chat=""
pass

echo "wayland session: $passed passed, 0 failed"
