#!/usr/bin/env bash
# Data that must not stop the instance or its links: a rules file nested far too deep,
# two starts in a row that ended early, and a data folder that is read-only or full.
# Each time the instance keeps running, `quillgate LINK` succeeds, and a notification
# on a private message bus says what is wrong.
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
service="$build/tests/app/qg-fake-notifications"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
[ -x "$service" ] || { echo "no $service"; exit 1; }
for tool in dbus-run-session unshare mount; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
# Mounts of our own (a read-only and a full data folder), seen by nobody else; without
# root, in a user namespace.
if [ -z "${QG_PRIVATE_MOUNTS:-}" ]; then
  mine=(-m --propagation private)
  [ "$(id -u)" -eq 0 ] || mine=(-r "${mine[@]}")
  QG_PRIVATE_MOUNTS=1 exec unshare "${mine[@]}" -- bash "$0" "$@"
fi
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

export QG_TMP=$(mktemp -d)
notifier=""
mounted=""
cleanup() {
  set +e
  stop_instance
  [ -n "$mounted" ] && umount "$mounted"
  [ -n "$notifier" ] && kill "$notifier" 2>/dev/null && wait "$notifier" 2>/dev/null
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
bus=$DBUS_SESSION_BUS_ADDRESS
source "$source_dir/tests/support/fakeenv.sh"
export DBUS_SESSION_BUS_ADDRESS=$bus  # fakeenv moves XDG_RUNTIME_DIR; the bus stays ours
fail() {
  echo "FAIL: $*"
  [ -f "$QUILLGATE_HOME/errors.log" ] && sed 's/^/  errors.log: /' "$QUILLGATE_HOME/errors.log"
  [ -f "$QG_TMP/notes" ] && sed 's/^/  notification: /' "$QG_TMP/notes"
  exit 1
}

start_notifications "$service" || fail "the notification service did not start"
# The body of the notification with this summary (the last one), once there is one.
note_body() {
  python3 - "$QG_TMP/notes" "$1" <<'PY'
import json, sys
notes = [json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")]
bodies = [n["body"] for n in notes if n["summary"] == sys.argv[2]]
if bodies:
    print(bodies[-1])
PY
}
notes_titled() {
  python3 - "$QG_TMP/notes" "$1" <<'PY'
import json, sys
print(sum(json.loads(l)["summary"] == sys.argv[2] for l in open(sys.argv[1]) if l.startswith("{")))
PY
}
# A `quillgate LINK` as xdg-open runs it: it returns 0 once the link is handed over.
hand_over() {
  local status=0
  timeout "$QG_WAIT_SECONDS" "$quillgate" "$1" || status=$?
  [ "$status" -eq 0 ] || fail "quillgate $1: exit status $status"
}
cp "$QUILLGATE_HOME/rules.json" "$QG_TMP/rules.json"
cp "$QUILLGATE_HOME/settings.json" "$QG_TMP/settings.json"
passed=0

# 1. A condition nested 100,000 deep is refused by file, rule and line; the instance runs on.
python3 - "$QUILLGATE_HOME/rules.json" <<'PY'
import sys
deep = '{"not": ' * 100000 + '{"host": "example.org"}' + '}' * 100000
open(sys.argv[1], "w").write('{"version": 1, "rules": [\n'
    '{"name": "Fine", "match": {"host": "example.org"}, "action": {"open": {"browser": "fakebrowser"}}},\n'
    '{"name": "Deep", "match": ' + deep + ', "action": {"ignore": true}}]}\n')
PY
hand_over https://example.org/deep
instance=$(instance_pid)
[ -n "$instance" ] || fail "no instance took the link"
body=$(wait_for_output note_body "QuillGate could not read rules.json") || fail "no notification for the deep rules"
expected='rule 2 ("Deep"), line 3, key "match": conditions are nested more than 64 levels deep'
grep -qF "$expected" <<<"$body" || fail "notification: $body"
grep -qF "quillgate: rules.json: $expected" "$QUILLGATE_HOME/errors.log" || fail "not on the error output"
hand_over https://example.org/again
[ "$(instance_pid)" = "$instance" ] && kill -0 "$instance" || fail "the instance did not keep running"
stop_instance
passed=$((passed + 1))

# 2. After two starts in a row that ended early, one start goes without the rules and
#    says why; the file is kept as it is, and the next start reads it again.
cp "$QG_TMP/rules.json" "$QUILLGATE_HOME/rules.json"
printf '{"unfinished": 2}\n' >"$QUILLGATE_HOME/starts.json"
hand_over https://example.org/unread
body=$(wait_for_output note_body "QuillGate could not read rules.json") || fail "no notification for the left-out rules"
grep -qF "stopped twice in a row while it was starting" <<<"$body" || fail "notification: $body"
cmp -s "$QUILLGATE_HOME/rules.json" "$QG_TMP/rules.json" || fail "rules.json was changed"
wait_until test ! -e "$QUILLGATE_HOME/starts.json" || fail "the start did not count as through"
[ "$(opened https://example.org/unread)" -eq 0 ] || fail "a rule routed the link"
stop_instance
hand_over https://example.org/read
wait_opened https://example.org/read || fail "the rules were not read at the next start"
stop_instance
passed=$((passed + 1))

# 3. A data folder that is read-only, then one that is full: links open all the same and
#    the user is told, once, that they are not kept across a crash.
check_unkept() {
  local why=$1
  hand_over "https://example.org/$2-1"
  wait_opened "https://example.org/$2-1" || fail "$2: the link did not open"
  body=$(wait_for_output note_body "QuillGate cannot keep links across a crash") || fail "$2: no notification"
  grep -qF "$why" <<<"$body" || fail "$2: notification: $body"
  hand_over "https://example.org/$2-2"
  wait_opened "https://example.org/$2-2" || fail "$2: the second link did not open"
  [ "$(notes_titled "QuillGate cannot keep links across a crash")" -eq "$3" ] || fail "$2: told more than once"
  stop_instance
}
data=$QUILLGATE_HOME
mount --bind "$data" "$data" && mounted=$data
mount -o remount,bind,ro "$data" || fail "cannot make the data folder read-only"
touch "$data/probe" 2>/dev/null && fail "the data folder can still be written"
check_unkept "Read-only file system" read-only 1
umount "$data"
mounted=""

mount -t tmpfs -o size=512k tmpfs "$data" && mounted=$data
cp "$QG_TMP/rules.json" "$QG_TMP/settings.json" "$data/"
dd if=/dev/zero of="$data/filler" bs=4k 2>/dev/null || true
check_unkept "No space left on device" full 2
umount "$data"
mounted=""
passed=$((passed + 1))
echo "robust-data: $passed passed, 0 failed"
