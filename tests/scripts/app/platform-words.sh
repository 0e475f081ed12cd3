#!/usr/bin/env bash
# Every window a user meets, as a screen reader reads it: on a private X server with a
# window manager, a system tray, a private session bus and its accessibility bus, with
# xdg-settings and xdg-mime off the PATH. Each window and popup menu is captured
# (BUILD/test-artifacts/words-*.png) and its accessible texts are read
# (words-*.txt): none holds a word of another platform, and none has a control that
# takes the focus without a name. The default status and the
# Link Types rows are read without the two helpers.
# QG_PLANT_WORD=WORD names the mail program WORD, which the mail menu and the Link
# Types tab show: the run then fails on it (a check of the check).
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
for tool in Xvfb openbox trayer xdotool import dbus-run-session python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

export QG_TMP=$(mktemp -d)
app=""
xserver=""
wm=""
tray=""
source "$source_dir/tests/support/fakeenv.sh"
trap "end_session app tray wm xserver" EXIT
need_a11y
artifacts="$build/test-artifacts"
mkdir -p "$artifacts"
rm -f "$artifacts"/words-*
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/words-failure.png" 2>/dev/null || true
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID

# The desktop: QuillGate the default browser, a phone program for tel: links, a mail
# program, written as the desktop's own helpers would. Then the helpers leave the PATH.
add_quillgate_entry
printf '[Desktop Entry]\nType=Application\nName=Softphone\nExec=/bin/true %%u\nMimeType=x-scheme-handler/tel;\n' \
  >"$XDG_DATA_HOME/applications/softphone.desktop"
add_fake_browser fakemail "${QG_PLANT_WORD:-Fake Mail}"
sed -i 's|^MimeType=.*|MimeType=x-scheme-handler/mailto;|' "$XDG_DATA_HOME/applications/fakemail.desktop"
# A Chromium with a Google account: the mail menu offers Gmail beside the mail program.
add_fake_browser chromium "Chromium"
mkdir -p "$XDG_CONFIG_HOME/chromium/Default"
echo '{"profile": {"info_cache": {"Default": {"name": "Work", "user_name": "me@gmail.com"}}}}' \
  >"$XDG_CONFIG_HOME/chromium/Local State"
echo '{"account_info": [{"email": "me@gmail.com"}]}' >"$XDG_CONFIG_HOME/chromium/Default/Preferences"
# The browser's link types go to QUILLGATE.
defaults() {
  printf '[Default Applications]\nx-scheme-handler/http=%s\nx-scheme-handler/https=%s\n' "$1" "$1"
  printf 'x-scheme-handler/tel=softphone.desktop\nx-scheme-handler/mailto=fakemail.desktop\n'
}
defaults fakebrowser.desktop >"$XDG_CONFIG_HOME/mimeapps.list"  # the welcome window shows for a first start
mkdir -p "$QG_TMP/path"
# One ln a folder: it links every program not linked yet (the first folder's wins) and
# fails on the others.
for dir in /usr/local/bin /usr/bin /bin; do
  ln -s -t "$QG_TMP/path" -- "$dir"/* 2>/dev/null || true
done
rm -f "$QG_TMP/path/xdg-settings" "$QG_TMP/path/xdg-mime"
export PATH="$QG_TMP/bin:$QG_TMP/path"
! command -v xdg-settings >/dev/null && ! command -v xdg-mime >/dev/null || fail "the helpers are still on the PATH"

start_xvfb 1280x800 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
# The session bus starts the accessibility bus when the program asks for it.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The program's texts on the screen now, one "ROLE<TAB>TEXT" line each.
texts() { "$py" "$a11y" texts "$app" 2>/dev/null; }
# Saves the window's texts as NAME once they hold WANTED (the window is in the tree),
# and its screenshot as words-NAME.png.
capture() {
  local name=$1 wanted=$2 window=${3:-root}
  wait_until holds "$wanted" || { texts >"$artifacts/words-$name.txt"; fail "$name: no \"$wanted\" in its texts"; }
  texts >"$artifacts/words-$name.txt"
  # A screen reader says every control that takes the focus by its name.
  "$py" "$a11y" unnamed "$app" >"$QG_TMP/unnamed" ||
    fail "$name: controls without a name:"$'\n'"$(cat "$QG_TMP/unnamed")"
  sleep 0.3  # the paint
  screenshot "$artifacts/words-$name.png" "$window" || fail "$name: the screenshot stayed empty"
}
holds() { texts >"$QG_TMP/texts" && grep -qF -- "$1" "$QG_TMP/texts"; }
# Saves the texts of the popup menu shown now as NAME, with its screenshot, and presses
# its item ITEM when given. A popup menu is not in the program's tree: it is reached
# through the item that takes the focus, so Down is pressed until one has.
read_menu() {
  local name=$1 item=${2:-}
  sleep 0.3  # the paint
  screenshot "$artifacts/words-$name.png" || fail "$name: the screenshot stayed empty"
  press_menu_item "$item" >"$artifacts/words-$name.txt" || fail "$name: $(cat "$QG_TMP/menu.err")"
}
press() { wait_until "$py" "$a11y" press "$app" "$1" 2>/dev/null || fail "nothing named \"$1\" to press"; }

# 1. The first start: the welcome window.
printf '[General]\ndefaultBrowserCheckDisabled=true\n' >"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
"$quillgate" >"$QG_TMP/app.out" 2>>"$QG_TMP/app.err" &
app=$!
welcome=$(window_named "Welcome to QuillGate") || fail "no welcome window"
app=$(xdotool getwindowpid "$welcome")
capture welcome "Welcome to QuillGate" "$welcome"
# The header: the application's mark, the title and the subtitle, as labels.
for header in "Welcome to QuillGate" "Every link you click, in the right browser and profile."; do
  grep -qxF -- "$(printf 'label\t%s' "$header")" "$artifacts/words-welcome.txt" || fail "welcome: no label \"$header\""
done
stop_instance
printf '[General]\ndefaultBrowserCheckDisabled=true\nwelcomeDismissed=true\n' \
  >"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
defaults quillgate.desktop >"$XDG_CONFIG_HOME/mimeapps.list"

# 2. One instance for the rest, its tray icon in a tray.
"$quillgate" --foreground >"$QG_TMP/app.out" 2>>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "the instance did not start"

# The settings window, every tab.
"$quillgate" || fail "the second launch failed"
settings=$(window_named "QuillGate Settings") || fail "no settings window"
wait_for_output "$py" "$a11y" tabs "$app" >"$QG_TMP/tabs" || fail "the settings window shows no tabs"
while IFS= read -r tab; do
  press "$tab"
  name=settings-$(tr 'A-Z ' 'a-z-' <<<"$tab")
  case $tab in
    General) capture "$name" "QuillGate receives your links" "$settings" ;;  # the status, without the helpers
    "Link Types") capture "$name" "tel: · now: Softphone" "$settings" ;;
    *) capture "$name" "$tab" "$settings" ;;
  esac
done <"$QG_TMP/tabs"
[ "$(wc -l <"$QG_TMP/tabs")" -ge 5 ] || fail "only these tabs: $(tr '\n' ' ' <"$QG_TMP/tabs")"

# The rule editor, from the Rules tab.
press Rules
press "Add Rule…"
editor=$(window_named "New Rule") || fail "no rule editor"
capture rule-editor "Then" "$editor"
xdotool key Escape 2>/dev/null || true
wait_until no_window --name '^New Rule$' || xdotool windowclose "$editor"

# A failure alert: the email app cannot be made the default without xdg-settings.
press Integration
press "Make Default…"
alert=$(window_named "QuillGate") || fail "no failure alert"
capture alert "Could not set the default email app" "$alert"
xdotool key Return 2>/dev/null || true
xdotool windowclose "$settings" 2>/dev/null || true

# The picker.
"$quillgate" 'quillgate://pick?url=https://example.net/page' || fail "the pick link was not handed over"
capture picker "example.net"
xdotool key Escape

# The mail menu, for a mailto: link (the mail program and Gmail in Chromium).
windows_before=$(window_count "$app" || true)  # none shown: xdotool fails
"$quillgate" 'mailto:someone@example.org' || fail "the mailto: link was not handed over"
wait_until windows_shown "$app" $((windows_before + 1)) || fail "no mail menu"
read_menu mail-menu
grep -qF "Gmail" "$artifacts/words-mail-menu.txt" || fail "mail menu: no Gmail in its texts"
xdotool key Escape

# The launcher.
"$quillgate" --launcher || fail "the launcher was not asked for"
launcher=$(window_named "Open URL") || fail "no launcher"
capture launcher "Cancel (esc)" "$launcher"
xdotool key Escape
wait_until no_window --name '^Open URL$' || xdotool windowclose "$launcher"

# The tray menu, from the icon in a tray, and About from it.
start_tray || fail "trayer did not come up"
wait_until tray_docked || fail "no icon was docked in the tray"
open_tray_menu "$app" || fail "the tray icon opened no menu"
read_menu tray-menu "About QuillGate"
grep -qF "Quit QuillGate" "$artifacts/words-tray-menu.txt" || fail "tray menu: no Quit in its texts"
about=$(window_named "About QuillGate") || fail "no About window"
capture about "Licenses" "$about"
xdotool windowclose "$about" 2>/dev/null || true

# The problem report's dialog, from the tray menu again.
wait_until no_window --name '^About QuillGate$' || fail "About did not close"
open_tray_menu "$app" || fail "the tray icon opened no menu the second time"
read_menu tray-menu-again "Report a Problem…"
capture report "What happened (and what you expected):"
xdotool key Escape

# No word of another platform in any window.
words=("bundle id" "Safari" "Full Disk Access" "login item" "menu bar" "Finder" "System Settings" "⌘" "⌥" "⇧" "⌃"
  "macOS" "com.apple" "from Shortcuts" "Shortcuts app" "Direct download" "App Store" "Apple Music" "Automation")
found=""
for word in "${words[@]}"; do
  if hits=$(grep -iF -- "$word" "$artifacts"/words-*.txt); then found+="$hits"$'\n'; fi
done
[ -z "$found" ] || fail "other-platform words in the windows:"$'\n'"$found"
echo "platform words: $(ls "$artifacts"/words-*.txt | wc -l) windows read, 0 words found"
