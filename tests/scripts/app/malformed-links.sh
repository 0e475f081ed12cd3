#!/usr/bin/env bash
# Links that browsers accept although they are not well-formed, handed over by
# `quillgate LINK` to a running instance on a private X server with a window manager:
# a blank or a stray "%" in a web link (in its user name and password too) is escaped
# and the link opens in the browser of its rule; mailto links with a stray "%" or a name
# and blank before the address reach the mail program. Text that is still no link is
# logged as failed as written and shown in an alert, whose button hands it to the first
# browser of the order; a mail link that no program can write is shown as well. Every
# web link and text is in log.json, no mail link or address is, and every
# `quillgate LINK` exits 0 once it has handed over.
source "$2/tests/support/script-start.sh" "$@" Xvfb xdotool openbox gtk-launch
trap "end_session app wm xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# The links of x.test open in the fake browser; a fake mail program is the only one for mailto.
sed -i 's|"host": "example.org"|"host": "x.test"|' "$QUILLGATE_HOME/rules.json"
add_fake_browser fakemail "Fake Mail"
sed -i 's|^MimeType=.*|MimeType=x-scheme-handler/mailto;|' "$XDG_DATA_HOME/applications/fakemail.desktop"

# Whether a line of log_entries ("URL STATUS BROWSER REASON") holds the text.
logged() { log_entries | grep -qF -- "$1"; }

start_xvfb 1024x768 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "QuillGate takes no links"

# Each link as a user hands it over, with what it reaches and how it is logged (a mail
# link is not).
check() {
  local link=$1 reaches=$2 entry=${3:-}
  "$quillgate" "$link" || fail "quillgate '$link' exited with $?"
  wait_opened "$reaches" || fail "'$link' did not reach a program as '$reaches'; log: $(log_entries)"
  [ -z "$entry" ] || wait_until logged "$entry" || fail "'$link' is not logged as '$entry'; log: $(log_entries)"
}
check 'http://x.test/100%' 'http://x.test/100%25' 'http://x.test/100%25 routed fakebrowser'
check 'http://x.test/a b' 'http://x.test/a%20b' 'http://x.test/a%20b routed fakebrowser'
check 'https://user:pa ss@x.test/' 'https://user:pa%20ss@x.test/' 'https://user:pa%20ss@x.test/ routed fakebrowser'
check 'mailto:a@corp.test?subject=100%%20sure' 'mailto:a@corp.test?subject=100%25%20sure'
check 'mailto:a@corp.test?subject=100%' 'mailto:a@corp.test?subject=100%25'
check 'mailto:Team <team@corp.test>' 'mailto:Team%20<team@corp.test>'
[ "$(call_count)" -eq 6 ] || fail "$(call_count) programs were started for six links"

# A host with a blank is no link for anyone: logged as written, and the alert offers it
# to the first browser of the order; its default button does so.
"$quillgate" 'http://exa mple.test/' || fail "quillgate with an unreadable link exited with $?"
wait_until logged 'http://exa mple.test/ failed - QuillGate could not read this as a link.' ||
  fail "the unreadable link is not logged: $(log_entries)"
window=$(visible_window "$app") || fail "no alert tells that the link could not be read"
mkdir -p "$build/test-artifacts"
screenshot "$build/test-artifacts/unreadable-link.png" || fail "no screenshot"
focus_window "$window" || fail "the alert does not take the focus"
xdotool key Return
wait_opened 'http://exa mple.test/' || fail "the offer did not hand the text to the browser"
wait_until logged 'http://exa mple.test/ routed fakebrowser' || fail "the offered link is not logged: $(log_entries)"

# Without a mail program (and no browser profile signed in to Gmail) a mail link is not
# lost either: said in an alert, which offers its address.
rm "$XDG_DATA_HOME/applications/fakemail.desktop"
wait_until no_window --pid "$app" || fail "the alert of the unreadable link is still shown"
"$quillgate" 'mailto:Team <team@corp.test>?subject=100%' || fail "quillgate with a mail link exited with $?"
window=$(visible_window "$app") ||
  fail "no alert tells that nothing takes the mail link"
screenshot "$build/test-artifacts/no-mail-program.png" || fail "no screenshot"
focus_window "$window" || fail "the alert does not take the focus"
xdotool key Escape
wait_until no_window --pid "$app" || fail "the alert does not close"
[ "$(log_entries | wc -l)" -eq 5 ] || fail "log.json holds: $(log_entries)"
! grep -q 'corp\.test' "$QUILLGATE_HOME/log.json" || fail "log.json holds a mail address: $(log_entries)"
[ "$(call_count)" -eq 7 ] || fail "$(call_count) programs were started"
echo "malformed links: passed"
