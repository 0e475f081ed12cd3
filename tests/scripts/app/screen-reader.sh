#!/usr/bin/env bash
# The settings window and the picker as a screen reader reads them (the accessibility
# tree), driven by keys alone on a private X server with a window manager: combo boxes and
# fields are named by their labels, the buttons of a row name their row, Tab goes from a
# tab to its first control (no unnamed stop between), and on past the Log tab's table; in
# the picker the preselected row is selected and the chosen choices are checked. About
# closes with Escape and names its links as links.
# Screenshots: BUILD/test-artifacts/reader-*.png.
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox trayer xdotool import xprop
tray=""
trap "end_session app tray wm xserver" EXIT
need_a11y
rm -f "$artifacts"/reader-*
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/reader-failure.png" 2>/dev/null || true
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
printf '[General]\nwelcomeDismissed=true\ndefaultBrowserCheckDisabled=true\nveljaImportOffered=true\n' \
  >"$XDG_CONFIG_HOME/quillgate/quillgate.ini"

start_xvfb 1280x900 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$quillgate" --foreground >"$QG_TMP/app.out" 2>>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "the instance did not start"
# Two links in the log, routed to the fake browser.
for n in 1 2; do "$quillgate" "https://example.org/$n" || fail "link $n was not handed over"; done
wait_for_calls 2 || fail "the links were not opened"

controls() { "$py" "$a11y" controls "$app" 2>/dev/null >"$QG_TMP/controls"; }
# Whether a control of ROLE named NAME is on the screen (with STATE among its states).
has_control() {
  controls && awk -F'\t' -v role="$1" -v name="$2" -v state="${3:-}" '
    $1 == role && $2 == name && (state == "" || index("," $3 ",", "," state ",")) { found = 1 }
    END { exit !found }' "$QG_TMP/controls"
}
need_control() {
  QG_WAIT_SECONDS=5 wait_until has_control "$@" ||
    fail "$4: no $1 named \"$2\"${3:+ ($3)} among:"$'\n'"$(cat "$QG_TMP/controls")"
}
focused() { "$py" "$a11y" focused "$app" 2>/dev/null; }
tab_is() { [ "$("$py" "$a11y" tab "$app" 2>/dev/null)" = "$1" ]; }
shoot() { sleep 0.3; screenshot "$artifacts/reader-$1.png" || fail "$1: the screenshot stayed empty"; }

"$quillgate" || fail "the second launch opened no settings"
settings=$(window_named "QuillGate Settings") || fail "no settings window"
focus_window "$settings" || fail "the settings did not get the focus"
wait_until tab_is General || fail "the settings opened on another tab than General"
shoot general

# 1. Combo boxes and the search field are named by their labels.
need_control "combo box" "Picker position" "" "General"
need_control "combo box" "Picker columns" "" "General"
need_control "text" "Search URL" "" "General"

# 2. Every Tab stop of a tab's page has a name (no scroll area takes one before the first control).
# The stop is read once the focus has left the one before (2 s at most: a Tab that leaves
# it where it was is read then).
moved_from() { stop=$(focused) && [ "$stop" != "$1" ]; }
tab_stops_named() {
  local tab=$1 try stop was
  wait_until tab_is "$tab" || fail "the tab $tab was not shown"
  stop=$(focused) || true
  for try in $(seq 12); do
    was=$stop
    xdotool key Tab
    QG_WAIT_SECONDS=2 wait_until moved_from "$was" || true
    [ -n "$stop" ] || fail "$tab: nothing has the focus after Tab"
    case ${stop%%$'\t'*} in
      # The tab widget says it has the focus while its tab bar has it.
      filler) continue ;;
      "scroll pane" | panel | viewport) fail "$tab: a Tab stop is \"$stop\"" ;;
    esac
    [ -n "${stop#*$'\t'}" ] || fail "$tab: a Tab stop has no name: $stop"
  done
}
tab_stops_named General
xdotool key ctrl+Next
tab_stops_named Browsers
shoot browsers

# 3. The buttons of a row name the row.
need_control "check box" "Fake Browser: Shown" "checked" "Browsers"
need_control "push button" "Fake Browser: Move Down" "" "Browsers"

# 4. The Log tab: Tab goes into its table and on out of it.
xdotool key ctrl+Prior
wait_until tab_is General || fail "Ctrl+PageUp did not turn back to General"
xdotool key ctrl+Prior
wait_until tab_is Log || fail "Ctrl+PageUp did not turn to the Log tab"
shoot log
# Qt keeps the table's current cell "focused" after the table lost the keyboard: the focus
# is in the table while a table or a cell has it and no other control does (the tab widget
# and its current tab say they have it as well).
in_table() {
  "$py" "$a11y" focused-all "$app" 2>/dev/null | cut -f1 | awk '
    $0 == "table" || $0 == "table cell" || $0 == "tree table" { table = 1; next }
    $0 == "filler" || $0 == "page tab" { next }
    { other = 1 }
    END { exit !(table && !other) }'
}
reached=""
for try in $(seq 30); do
  if in_table; then reached=1; break; fi
  xdotool key Tab
  sleep 0.1
done
[ -n "$reached" ] || fail "Tab did not reach the Log tab's table"
xdotool key Down
sleep 0.2
in_table || fail "the arrow key left the table"
xdotool key Tab
sleep 0.3
! in_table || fail "Tab did not leave the Log tab's table: $("$py" "$a11y" focused-all "$app")"
after=$("$py" "$a11y" focused-all "$app")
grep -vE $'^(table|table cell|filler|page tab)\t|\t$' <<<"$after" >/dev/null ||
  fail "the Tab stop after the Log tab's table has no name: $after"
xdotool windowclose "$settings" 2>/dev/null || true

# 5. The picker: the preselected row is selected; "New tab" and "Just once" are checked
# toggles (a screen reader says "check box" for a checkable button), "New window" is not.
"$quillgate" 'quillgate://pick?url=https://example.org/pick' || fail "the pick command was not handed over"
need_control "list item" "Fake Browser" "selected" "the picker"
need_control "check box" "New tab" "checked" "the picker"
need_control "check box" "New window" "" "the picker"
need_control "check box" "Just once" "checked" "the picker"
shoot picker
xdotool key Escape

# 6. About, from the tray menu: its links are links, and Escape closes it.
start_tray || fail "trayer did not come up"
wait_until tray_docked || fail "no icon was docked in the tray"
open_tray_menu "$app" || fail "the tray icon opened no menu"
press_menu_item "About QuillGate" >/dev/null || fail "the tray menu: $(cat "$QG_TMP/menu.err")"
about=$(window_named "About QuillGate") || fail "no About window"
need_control "link" "Licenses" "" "About"
need_control "link" "Privacy" "" "About"
shoot about
# Closable only: it asks the window manager for moving and closing alone (Motif hints:
# functions MOVE|CLOSE, no MINIMIZE 0x8 or MAXIMIZE 0x10), and is not offered maximising.
# openbox keeps its own Minimize for every dialog whatever a window asks.
hints=$(xprop -id "$about" _MOTIF_WM_HINTS 2>/dev/null | sed -n 's/.*= *//p')
functions=$(cut -d, -f2 <<<"$hints" | tr -d ' ')
[ -n "$functions" ] && [ $((functions & 0x18)) = 0 ] && [ $((functions & 0x20)) != 0 ] ||
  fail "About asks to be minimised or maximised, or not closed: $hints"
actions=$(xprop -id "$about" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)
grep -q "_NET_WM_ACTION_CLOSE" <<<"$actions" || fail "About cannot be closed: $actions"
! grep -Eq "_NET_WM_ACTION_MAXIMIZE" <<<"$actions" || fail "About can be maximised: $actions"
focus_window "$about" || fail "About did not get the focus"
xdotool key Escape
wait_until no_window --name '^About QuillGate$' || fail "Escape did not close About"
echo "screen reader: 6 passed, 0 failed"
