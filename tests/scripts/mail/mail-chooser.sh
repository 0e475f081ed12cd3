#!/usr/bin/env bash
# The mail chooser on a real X server with a window manager: a mailto link shows the
# menu at the pointer (screenshot kept in BUILD/test-artifacts/mail-chooser-xvfb.png);
# the key of the fake mail application opens it with the whole link; Ctrl with the key
# remembers it for the recipient's domain, whose next link opens without a menu; the
# Gmail row opens the compose page in the Chromium profile signed in to the account,
# read back by Python's urllib.
source "$2/tests/support/script-start.sh" "$@" Xvfb xdotool import openbox
trap "end_session app wm xserver" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# A fake mail application and a fake Chromium, each recording its starts like the fake browser.
add_fake_browser fakemail "Fake Mail"
sed -i 's|^MimeType=.*|MimeType=x-scheme-handler/mailto;|' "$XDG_DATA_HOME/applications/fakemail.desktop"
add_fake_browser chromium "Chromium"
mkdir -p "$XDG_CONFIG_HOME/chromium/Default"
echo '{"profile": {"info_cache": {"Default": {"name": "Work", "user_name": "me@gmail.com"}}}}' \
  >"$XDG_CONFIG_HOME/chromium/Local State"
echo '{"account_info": [{"email": "me@gmail.com"}]}' >"$XDG_CONFIG_HOME/chromium/Default/Preferences"

last_args() { cat "$(ls -t "$QG_TMP"/calls/*.args | head -1)"; }
menu_shown() { ! no_window --pid "$app"; }
# Waits until the menu is shown and painted on the screen (saved in FILE), ready for keys.
menu_painted() { visible_window "$app" >/dev/null && screenshot "$1"; }

start_xvfb 1024x768 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
xdotool mousemove 300 200

"$quillgate" --foreground 'mailto:someone@example.org?subject=Hi' >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
menu_painted "$artifacts/mail-chooser-xvfb.png" || fail "no mail menu was shown"

# Row 1 is the Gmail account, row 2 the mail application.
xdotool key 2
wait_for_calls 1 || fail "the key 2 did not start the mail application"
[ "$(last_args)" = "mailto:someone@example.org?subject=Hi" ] || fail "mail application arguments: $(last_args)"
wait_until no_window --pid "$app" || fail "the menu is still shown"
[ ! -e "$QUILLGATE_HOME/mail-routes.json" ] || fail "a plain choice was remembered"

# Ctrl with the key remembers the application for example.org.
"$quillgate" 'mailto:other@example.org' || fail "the second link was not handed over"
menu_painted "$QG_TMP/menu.png" || fail "no menu for the second link"
xdotool key ctrl+2
wait_for_calls 2 || fail "ctrl+2 did not start the mail application"
[ "$(last_args)" = "mailto:other@example.org" ] || fail "mail application arguments: $(last_args)"
python3 - "$QUILLGATE_HOME/mail-routes.json" <<'PY' || fail "mail-routes.json: $(cat "$QUILLGATE_HOME/mail-routes.json")"
import json, sys
assert json.load(open(sys.argv[1])) == {"example.org": {"app": {"_0": "fakemail"}}}
PY

# Remembered: the next link to that domain opens at once.
wait_until no_window --pid "$app" || fail "the menu is still shown"
"$quillgate" 'mailto:third@EXAMPLE.org?cc=-rf' || fail "the third link was not handed over"
wait_for_calls 3 || fail "the remembered choice did not open the mail application"
[ "$(last_args)" = "mailto:third@EXAMPLE.org?cc=-rf" ] || fail "mail application arguments: $(last_args)"
menu_shown && fail "a menu was shown for a remembered domain"

# The Gmail row: the compose page in the profile signed in to the account.
"$quillgate" 'mailto:friend@gmail.com?subject=1+1%20%26%20more&body=caf%C3%A9' || fail "the fourth link was not handed over"
menu_painted "$QG_TMP/menu.png" || fail "no menu for the Gmail link"
xdotool key 1
wait_for_calls 4 || fail "the key 1 did not start Chromium"
python3 - "$(last_args)" <<'PY' || fail "Chromium arguments: $(last_args)"
import sys
from urllib.parse import urlsplit, parse_qsl
args = sys.argv[1].split("\n")
assert "--profile-directory=Default" in args, args
page = urlsplit(args[-1])
assert (page.scheme, page.netloc, page.path) == ("https", "mail.google.com", "/mail/"), page
assert parse_qsl(page.query, keep_blank_values=True) == [
    ("authuser", "me@gmail.com"), ("view", "cm"), ("fs", "1"), ("tf", "1"),
    ("to", "friend@gmail.com"), ("su", "1+1 & more"), ("body", "café")], page.query
PY
echo "mail chooser: passed"
