#!/usr/bin/env bash
# Load errors reach the desktop: the application on a private X server and a private
# message bus with a stand-in notification service. A rules file with a trailing
# comma and one with a key too many are reported by a notification that stays until
# read, with the line; a choice remembered in the picker opens its link but leaves the
# broken file as it is.
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
service="$build/tests/app/qg-fake-notifications"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
[ -x "$service" ] || { echo "no $service"; exit 1; }
for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
# Everything below runs on a message bus of its own.
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

export QG_TMP=$(mktemp -d)
app=""
notifier=""
xserver=""
cleanup() {
  set +e
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "$notifier" ] && kill "$notifier" 2>/dev/null && wait "$notifier" 2>/dev/null
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
bus=$DBUS_SESSION_BUS_ADDRESS
source "$source_dir/tests/support/fakeenv.sh"
export DBUS_SESSION_BUS_ADDRESS=$bus  # fakeenv moves XDG_RUNTIME_DIR; the bus stays ours
fail() {
  echo "FAIL: $*"
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  [ -f "$QG_TMP/notes" ] && sed 's/^/  notification: /' "$QG_TMP/notes"
  exit 1
}
start_xvfb 1280x800 || fail "Xvfb did not start"

start_notifications "$service" || fail "the notification service did not start"

# Whether `count` notifications have arrived.
notes_arrived() { [ "$(grep -c '^{"app"' "$QG_TMP/notes")" -ge "$1" ]; }
wait_for_notes() { wait_until notes_arrived "$1"; }
# Field `key` of notification `n` (from 1).
note() {
  python3 - "$QG_TMP/notes" "$1" "$2" <<'PY'
import json, sys
notes = [json.loads(l) for l in open(sys.argv[1]) if l.startswith('{"app"')]
print(notes[int(sys.argv[2]) - 1][sys.argv[3]])
PY
}
start_app() {
  "$quillgate" "$@" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
  app=$!
}
stop_app() { kill "$app"; wait "$app" 2>/dev/null || true; app=""; }
# Shows the picker for a link and remembers the first row for the link's domain (Alt+1).
remember() {
  local panel
  "$quillgate" "quillgate://pick?url=$1" || fail "the pick command was not taken"
  panel=$(visible_window "$app") || fail "no picker panel for $1"
  focus_window "$panel" || fail "the picker panel for $1 did not get the focus"
  xdotool key alt+1
}
rules="$QUILLGATE_HOME/rules.json"

# 1. A trailing comma: the notification names the file, the place and the problem.
trailing='{"version": 1, "rules": [{"name": "Mine", "match": {"host": "mine.example"}, "action": {"ignore": true}},]}'
printf '%s\n' "$trailing" >"$rules"
start_app
wait_for_notes 1 || fail "no notification for a broken rules.json"
[ "$(note 1 summary)" = "QuillGate could not read rules.json" ] || fail "summary: $(note 1 summary)"
grep -q "^line 1, column 106: syntax error" <<<"$(note 1 body)" || fail "body: $(note 1 body)"
[ "$(note 1 urgency) $(note 1 timeout)" = "2 0" ] || fail "the notification passes: $(note 1 urgency) $(note 1 timeout)"
grep -qF "File: $rules" <<<"$(note 1 body)" || fail "the body does not name the file: $(note 1 body)"
[ "$(note 1 app)" = "QuillGate" ] && [ "$(note 1 desktopEntry)" = "quillgate" ] || fail "sender: $(note 1 app)"
grep -q "^quillgate: rules.json: line 1, column 106: " "$QG_TMP/app.err" || fail "no load error on the error output"
cmp -s "$rules" <(printf '%s\n' "$trailing") || fail "rules.json was changed at start"

# 2. A remembered choice opens its link and leaves the broken file as it is.
remember "https://one.example/a"
wait_for_calls 1 || fail "the fake browser was not started"
entry=$(decided_entry https://one.example/a) || fail "log.json has no entry of the link"
grep -qF "rule not saved: line 1, column 106: " <<<"$entry" || fail "log.json: $entry"
cmp -s "$rules" <(printf '%s\n' "$trailing") || fail "rules.json was changed: $(cat "$rules")"
[ ! -e "$rules.corrupt" ] || fail "rules.json was moved aside"
stop_app

# 3. A key too many in a condition is refused by name, with the rule's line.
cat >"$rules" <<'RULES'
{"version": 1, "rules": [
  {"name": "Work", "match": {"host": "work.example"}, "action": {"ignore": true}},
  {"name": "Wiki", "match": {"host": "wiki.example.org", "path": "/private"}, "action": {"ignore": true}}
]}
RULES
start_app
wait_for_notes 2 || fail "no notification for the key too many"
expected='rule 2 ("Wiki"), line 3, key "match": unknown key "path" next to "host"'
grep -qF "$expected" <<<"$(note 2 body)" || fail "body: $(note 2 body)"
grep -qF "Until it is fixed, QuillGate routes without rules." <<<"$(note 2 body)" || fail "body: $(note 2 body)"
echo "notifications: 3 passed, 0 failed"
