#!/usr/bin/env bash
# QuillGate as a native Wayland client of sway (headless back end, with XWayland):
# a link handed over with the launcher's activation token is routed, logged and opened
# with the token in the browser's environment; the picker of a "pick" command URL
# takes a key without a click, a keyboard joining the seat while it is up cancels
# nothing, and the browser chosen gets a fresh token from the compositor;
# `quillgate --launcher` shows the launcher; quillgate-share --selection hands over
# the selected link through XWayland. Screenshots of the picker and the launcher are
# kept in BUILD/test-artifacts/. Skipped only where sway cannot start at all (a
# failure with QG_REQUIRE_TOOLS=1).
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
share="$build/share/quillgate-share"
[ -x "$quillgate" ] && [ -x "$share" ] || { echo "no $quillgate or $share"; exit 1; }
for tool in sway swaymsg wtype grim jq xclip; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done

export QG_TMP=$(mktemp -d)
app=""
compositor=""
keyboard=""
clip=""
source "$source_dir/tests/support/fakeenv.sh"
trap "end_session app keyboard clip compositor" EXIT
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

# 2. The picker, a native window, takes keys from the seat's keyboard without a click.
wtype -s 3600000 &
keyboard=$!
"$quillgate" 'quillgate://pick?url=https://example.org/picked' || fail "handing over the pick command: $?"
picker() { sway_window '.app_id == "quillgate" and .focused' '"\(.id) \(.shell)"'; }
shown=$(wait_for_output picker) || fail "no focused picker window: $(swaymsg -t get_tree | jq -c '[recurse(.nodes[]?, .floating_nodes[]?) | select(.pid != null) | {app_id, name, shell, focused}]')"
[ "${shown#* }" = xdg_shell ] || fail "the picker is no native Wayland window: $shown"
wait_until grim "$artifacts/picker-wayland.png" || fail "no screenshot of the picker"
# A keyboard joins the seat and leaves again: the picker keeps the link.
wtype -s 300
sleep 1
[ "$(entry_fields https://example.org/picked)" = "pending - -" ] ||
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

echo "wayland session: $passed passed, 0 failed"
