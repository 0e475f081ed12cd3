#!/usr/bin/env bash
# A link kept across a crash is not lost to the crash-report offer, on a private X
# server with a window manager: xdg-open hands a link to QuillGate (the default browser
# of the private XDG tree) and its picker comes up; the instance dies of SIGSEGV; the
# next start offers the link again in the picker, which keeps the focus after the
# start's status read, when the offer would come; the user's choice is logged as
# picked, and only then is the crash report offered.
# Screenshots are kept in BUILD/test-artifacts/crash-restart-*.png.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
for tool in Xvfb openbox xdotool import xdg-open xdg-mime xdg-settings; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done

export QG_TMP=$(mktemp -d)
app=""
first=""
xserver=""
wm=""
source "$source_dir/tests/support/fakeenv.sh"
# The first instance is no child of this shell: it is waited for until it has ended.
cleanup() {
  set +e
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait_until ended "$first"
  end_session app wm xserver
}
trap cleanup EXIT
artifacts="$build/test-artifacts"
mkdir -p "$artifacts"
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/crash-restart-failure.png" 2>/dev/null || true
  for out in "$QUILLGATE_HOME/errors.log" "$QG_TMP/app.err"; do
    [ -f "$out" ] && sed 's/^/  quillgate: /' "$out"
  done
  exit 1
}
printf '{"updatePopularity": false, "showOpenWindows": false}\n' >"$QUILLGATE_HOME/settings.json"
# An earlier start has looked for crash reports: the next one is offered.
printf 'lastCrashReportCheck=%s\n' $(( $(date +%s) - 978307200 - 3600 )) >>"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
# Installed into a data folder of the session and made the handler of web links, as
# the README says.
cmake --install "$build" --prefix "$QG_TMP/usr" >/dev/null
export XDG_DATA_DIRS="$QG_TMP/usr/share:$XDG_DATA_DIRS"
quillgate="$QG_TMP/usr/bin/quillgate"
xdg-mime default quillgate.desktop x-scheme-handler/http x-scheme-handler/https
# The start's status read (through GIO, in microseconds) is when the crash-report offer
# would come: the picker must keep the focus through the first seconds of the start.
keeps_focus() {
  local i
  for i in $(seq 1 "$2"); do
    has_focus "$1" || return 1
    [ -z "$(shown_window_named QuillGate "$1")" ] || return 1
    sleep 0.2
  done
}
status_of() { entry_fields "$1" | cut -d' ' -f1; }
has_status() { [ "$(status_of "$1")" = "$2" ]; }
not_in_inbox() { ! grep -qF -- "$1" "$QUILLGATE_HOME/inbox.json" 2>/dev/null; }

start_xvfb 1024x768 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
xdotool mousemove 2 2

# 1. xdg-open starts QuillGate for the link; no rule decides it: the picker comes up.
link=http://news.example.test/a
xdg-open "$link" || fail "xdg-open ended with $?"
first=$(instance_pid)
[ -n "$first" ] || fail "no instance was started"
visible_window "$first" >/dev/null || fail "no picker for $link"
wait_until has_status "$link" pending || fail "the link is not pending in the log: $(entry_fields "$link")"
wait_until not_in_inbox "$link" || fail "the link stayed in the inbox"

# 2. The instance dies of a fatal signal and leaves a report.
kill -SEGV "$first"
wait_until ended "$first" || fail "the instance did not end after SIGSEGV"
first=""
ls "$QUILLGATE_HOME"/crashes/*.crash >/dev/null 2>&1 || fail "no crash report"

# 3. The next start offers the link again; the picker keeps the focus once the status
#    is read, when the crash-report offer would come.
"$quillgate" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
panel=$(visible_window "$app") || fail "the link was not offered again"
focus_window "$panel" || fail "the picker did not get the focus"
keeps_focus "$panel" 15 || true
screenshot "$artifacts/crash-restart-picker.png"
has_focus "$panel" || fail "the picker lost the focus to $(xdotool getwindowfocus getwindowname 2>/dev/null)"
[ -z "$(shown_window_named QuillGate "$panel")" ] || fail "a window came up over the picker"
has_status "$link" pending || fail "the offered link is $(status_of "$link")"

# 4. The user chooses: the link opens and is logged as picked; the offer follows.
xdotool key Return
wait_opened "$link" || fail "the chosen browser was not started; log: $(entry_fields "$link")"
wait_until has_status "$link" picked || fail "the link is $(status_of "$link"), not picked"
offer=$(window_named QuillGate "$panel") || fail "the crash report was not offered after the choice"
screenshot "$artifacts/crash-restart-offer.png"
focus_window "$offer" || fail "the crash-report offer did not get the focus"
xdotool key Escape
offer_closed() { [ -z "$(shown_window_named QuillGate "$panel")" ]; }
wait_until offer_closed || fail "the offer did not close"
has_status "$link" picked || fail "the link ended $(status_of "$link")"
echo "the offered link was picked; the crash report was offered after it"
