#!/usr/bin/env bash
# Links handed over by xdg-open on a private X server, message bus and XDG tree in
# which the installed QuillGate is made the default browser with xdg-settings (which
# also hands it text/html): a mailto link goes past it to the desktop's fallback, a
# local HTML file opens in the first browser of its order, and a mailto, ssh or file
# link that reaches it but is not opened is said so in a window (the file logged as failed),
# and a link to an international name is decided by the same remembered rule in either
# spelling (Unicode or "xn--"), not by a lower rule that names the other.
# A screenshot of that window is kept in BUILD/test-artifacts/unopened-link.png.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
[ -x "$build/app/quillgate" ] || { echo "no $build/app/quillgate"; exit 1; }
for tool in Xvfb xdotool import xdg-open xdg-settings dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
if [ -z "${QG_IN_BUS:-}" ]; then
  QG_IN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

export QG_TMP=$(mktemp -d)
source "$source_dir/tests/support/fakeenv.sh"
trap end_fakeenv EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

# Installed into a data folder of the session, made the default browser as users do.
cmake --install "$build" --prefix "$QG_TMP/usr" >/dev/null
export XDG_DATA_DIRS="$QG_TMP/usr/share:$XDG_DATA_DIRS"
quillgate="$QG_TMP/usr/bin/quillgate"
xdg-settings set default-web-browser quillgate.desktop || fail "xdg-settings refused quillgate.desktop"
[ "$(xdg-mime query default text/html)" = quillgate.desktop ] || fail "text/html is not QuillGate's"
[ "$(xdg-mime query default x-scheme-handler/mailto)" != quillgate.desktop ] || fail "QuillGate claims mailto"

# Where xdg-open sends what no application takes (instead of a real browser).
cat > "$QG_TMP/bin/fallback" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" >> "$QG_TMP/fallback.args"
SCRIPT
chmod +x "$QG_TMP/bin/fallback"
export BROWSER="$QG_TMP/bin/fallback"

# A choice remembered for пример.рф, stored in the name's ASCII form, and below it a rule
# that names the Unicode form only. (The safety check would hold every link to such a name
# in the picker, with the rule's choice.)
printf '{"updatePopularity": false, "checkLinkSafety": false}\n' >"$QUILLGATE_HOME/settings.json"
add_fake_browser otherbrowser "Other Browser"
add_first_rule '{"action": {"open": {"browser": "fakebrowser"}}, "enabled": true,
  "id": "5E0C2A7B-1D3F-4B6A-8C9D-0E1F2A3B4C5D", "match": {"hostRegex": "\\.рф$"}, "name": "Russian sites"}'
add_first_rule '{"action": {"open": {"browser": "otherbrowser"}}, "enabled": true,
  "id": "A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5E", "match": {"host": "*.xn--e1afmkfd.xn--p1ai"},
  "name": "Always open xn--e1afmkfd.xn--p1ai (пример.рф) in Other Browser"}'

start_xvfb || fail "Xvfb did not start"
"$quillgate" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
started "$app"
wait_until listening || fail "QuillGate takes no links"

logged() { log_entries | grep -qF -- "$1"; }
wait_for_entry() { wait_until logged "$1"; }

# 1. A mailto link is not QuillGate's: it goes to the desktop's fallback.
xdg-open 'mailto:someone@example.com?subject=Hi' || fail "xdg-open mailto failed"
grep -qx 'mailto:someone@example.com?subject=Hi' "$QG_TMP/fallback.args" || fail "the mailto link went elsewhere"

# 2. A local HTML file and a file link open in the first browser of QuillGate's order.
mkdir -p "$HOME/my pages"
printf '<!DOCTYPE html>\n<html><body><p>hi</p></body></html>\n' > "$HOME/my pages/page.html"
file_link="file://$HOME/my%20pages/page.html"
xdg-open "$HOME/my pages/page.html" || fail "xdg-open of the file failed"
wait_for_calls 1 || fail "the local file did not reach the browser"
"$quillgate" "$file_link#part" || fail "quillgate FILE-LINK failed"
wait_for_calls 2 || fail "the file link did not reach the browser"
opened=$(cat "$QG_TMP"/calls/*.args | sort)
[ "$opened" = "$(printf '%s\n%s' "$file_link" "$file_link#part")" ] || fail "the browser got: $opened"
wait_for_entry "$file_link#part routed" || fail "file link not logged: $(log_entries)"
wait_for_entry "$file_link routed fakebrowser local file" || fail "local file not logged: $(log_entries)"

# 3. Links that reach QuillGate and are not opened: a missing file is logged as failed and
# a link of a scheme no program is set up for is not logged at all; one alert tells both. The alert does not hold up the links handed over after
# the one that raised it.
"$quillgate" 'ssh://user@host' "file://$HOME/missing.html"
wait_for_entry "file://$HOME/missing.html failed - There is no such file." ||
  fail "missing file not logged: $(log_entries)"
# A link of another scheme is told in the alert, never logged.
if log_entries | grep -q 'ssh://'; then fail "the ssh link is logged: $(log_entries)"; fi
window=$(visible_window "$app") || fail "no window says that a link was not opened"
[ "$(xdotool getwindowname "$window")" = QuillGate ] || fail "shown: $(xdotool getwindowname "$window")"
# One alert names both.
[ "$(xdotool search --onlyvisible --pid "$app" | wc -l)" -eq 1 ] || fail "more than one window shown"
mkdir -p "$build/test-artifacts"
screenshot "$build/test-artifacts/unopened-link.png" || fail "no screenshot"
[ "$(call_count)" -eq 2 ] || fail "a browser was started for a link not opened"

# 4. An international name in either spelling: the remembered rule decides both.
for link in https://mail.пример.рф/b https://mail.xn--e1afmkfd.xn--p1ai/b; do
  xdg-open "$link" || fail "xdg-open $link failed"
  line=$(decided_entry "$link") || fail "$link was not logged: $(log_entries)"
  [[ "$line" == "$link routed otherbrowser |"*"Always open xn--e1afmkfd.xn--p1ai (пример.рф) in Other Browser"* ]] ||
    fail "$link was not decided by the remembered rule: $line"
done
echo "xdg-open: 4 passed, 0 failed"
