#!/usr/bin/env bash
# A link that comes while a start-up question waits for its answer, on a private X
# server with a window manager: QuillGate is not the default browser and asks to become
# it; meanwhile a link is handed over. The picker comes up above the question and takes
# the keys (the question would block them); the link is picked and logged so, and the
# question is still there to be answered. Screenshots are kept in
# BUILD/test-artifacts/over-questions-*.png.
source "$2/tests/support/script-start.sh" "$@" Xvfb openbox xdotool import
trap "end_session app wm xserver" EXIT
fail() {
  echo "FAIL: $*"
  import -window root "$artifacts/over-questions-failure.png" 2>/dev/null || true
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}

# Another browser is the default and the start-up question has not been turned off.
printf '[General]\nwelcomeDismissed=true\n' >"$XDG_CONFIG_HOME/quillgate/quillgate.ini"
printf '[Default Applications]\nx-scheme-handler/http=fakebrowser.desktop\nx-scheme-handler/https=fakebrowser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"
add_fake_browser otherbrowser "Other Browser"

start_xvfb 1024x768 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
"$quillgate" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
question=$(window_named QuillGate) || fail "the start-up question was not asked"
wait_until has_focus "$question" || focus_window "$question" || fail "the question did not get the focus"

link=http://news.example.test/while-asked
"$quillgate" "$link" || fail "the link was not handed over"
panel=$(window_named QuillGate "$question") || fail "no picker for $link"
wait_until has_focus "$panel" || fail "the picker did not get the focus ($(xdotool getwindowfocus getwindowname 2>/dev/null) has it)"
screenshot "$artifacts/over-questions-picker.png"
offered() { [ "$(entry_fields "$link")" = "pending - -" ]; }
wait_until offered || fail "the offered link: $(entry_fields "$link")"

# The second row: the key reaches the picker, not the question.
xdotool key 2 2>/dev/null || true
xdotool keyup 2 2>/dev/null || true
wait_opened "$link" || fail "the link did not open; log: $(entry_fields "$link")"
wait_until entry_is "$link" "picked otherbrowser -" || fail "log.json: $(entry_fields "$link")"
[ -n "$(shown_window_named QuillGate)" ] || fail "the question went with the picker"
screenshot "$artifacts/over-questions-after.png"
echo "over-questions: 1 passed, 0 failed"
