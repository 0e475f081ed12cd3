#!/usr/bin/env bash
# Files of ours in a state a crash or another program left them in cost no link:
# 1. a damaged inbox.json (garbage, a last line cut short, NUL bytes, a byte that is not
#    UTF-8, an array nested a million deep) has its readable launches opened at the next
#    start, and the file is set aside as inbox.json.corrupt and named on the error output;
# 2. a named pipe or a loop of links in place of inbox.json or of the log's note of
#    openings (log.json.opening), at the start or put there while the instance runs, is
#    replaced: links are opened and log.json is written;
# 3. a link that is not UTF-8 is kept in the inbox like any other: after kill -9 of the
#    instance, the next start takes it.
source "$2/tests/support/script-start.sh" "$@"
trap stop_instance_session EXIT
export LC_ALL=C  # links of any bytes are compared as bytes
errors="$QUILLGATE_HOME/errors.log"
fail() {
  echo "FAIL: $*"
  [ -f "$errors" ] && sed 's/^/  errors.log: /' "$errors"
  exit 1
}
hand_over() {
  local status=0
  timeout "$QG_WAIT_SECONDS" "$quillgate" "$1" || status=$?
  [ "$status" -eq 0 ] || fail "quillgate $1: exit status $status"
}
logged() { [ -n "$(entry_fields "$1")" ]; }
opened_once() { [ "$(opened "$1")" -eq 1 ]; }
fresh() {
  stop_instance
  rm -rf "$QUILLGATE_HOME"/inbox.json* "$QUILLGATE_HOME"/log.json* "$errors"
}
# A line of inbox.json that keeps a launch of the link, as an instance writes it.
kept_line() {
  printf '{"add":{"arguments":["%s"],"id":%d,"launchID":"KEPT-%d","receivedAt":%d.0,"workingDirectory":"/"}}\n' \
    "$1" "$2" "$2" "$(($(date +%s) - 978307200))"
}
passed=0

# 1. A damaged inbox.json: the readable launch is opened, the rest set aside and named.
damage=(garbage torn nul not-utf8 deep)
n=0
for kind in "${damage[@]}"; do
  n=$((n + 1))
  fresh
  kept="https://example.org/kept-$kind"
  kept_line "$kept" "$n" >"$QUILLGATE_HOME/inbox.json"
  python3 - "$QUILLGATE_HOME/inbox.json" "$kind" <<'PY'
import sys
damage = {
    "garbage": b"this is not an inbox\n",
    "torn": b'{"add":{"arguments":["https://example.org/torn"],"id":99,"rec',
    "nul": b"\0" * 4096,
    "not-utf8": b'{"add":{"arguments":["https://example.org/\xff"],"id":98,"receivedAt":800000000.0,'
                b'"workingDirectory":"/"}}\n',
    "deep": b"[" * 1000000 + b"\n",
}[sys.argv[2]]
open(sys.argv[1], "ab").write(damage)
PY
  cp "$QUILLGATE_HOME/inbox.json" "$QG_TMP/damaged"
  hand_over "https://example.org/new-$kind"
  wait_opened "https://example.org/new-$kind" || fail "$kind: the new link was not opened"
  wait_opened "$kept" || fail "$kind: the readable launch kept in the inbox was not opened"
  wait_until grep -qF "inbox.json.corrupt" "$errors" || fail "$kind: the damaged inbox was not named"
  cmp -s "$QG_TMP/damaged" "$QUILLGATE_HOME/inbox.json.corrupt" || fail "$kind: inbox.json.corrupt is not the damaged file"
  wait_until logged "$kept" || fail "$kind: $kept was not logged"
  opened_once "$kept" || fail "$kind: $kept was opened $(opened "$kept") times"
done
passed=$((passed + 1))

# 2. A pipe or a loop of links in place of inbox.json or log.json.opening, at the start and
#    while the instance runs.
place_pipe() { rm -f "$1" && mkfifo "$1"; }
place_loop() { rm -f "$1" && ln -s "$(basename "$1")" "$1"; }
for file in log.json.opening inbox.json; do
  for thing in pipe loop; do
    fresh
    path="$QUILLGATE_HOME/$file"
    "place_$thing" "$path"
    link="https://example.org/$file-$thing-start"
    hand_over "$link"
    wait_opened "$link" || fail "$thing at $file: $link was not opened"
    wait_until logged "$link" || fail "$thing at $file: $link is not in log.json"
    "place_$thing" "$path"
    link="https://example.org/$file-$thing-later"
    hand_over "$link"
    wait_opened "$link" || fail "$thing at $file while running: $link was not opened"
    wait_until logged "$link" || fail "$thing at $file while running: $link is not in log.json"
    stop_instance
    ! grep -q "terminate called" "$errors" 2>/dev/null || fail "$thing at $file ended the instance"
    [ ! -e "$path" ] || [ -f "$path" ] && [ ! -L "$path" ] || fail "$thing at $file was not replaced"
  done
done
passed=$((passed + 1))

# 3. A link whose bytes are not UTF-8, acknowledged and then the instance killed before
#    its link left the inbox: the next start takes it. (A try in which the instance was
#    through with the link before the kill proves nothing and is made again.)
fresh
start_background_instance || fail "no instance"
kept_at_kill=""
for try in 1 2 3 4 5 6 7 8; do
  link=$'https://example.org/caf\xe9-'"$try"
  instance=$(instance_pid)
  hand_over "$link"
  kill -9 "$instance"
  wait_until ended "$instance" || fail "the instance did not end"
  if grep -qF "caf%E9-$try" "$QUILLGATE_HOME/inbox.json" 2>/dev/null; then
    kept_at_kill=$link
    break
  fi
  start_background_instance || fail "no instance after try $try"
done
[ -n "$kept_at_kill" ] || fail "a link that is not UTF-8 was never found in the inbox after its acknowledgement"
start_background_instance || fail "no instance after the kill"
kept_in_log() {
  grep -aqE "caf[^\"]{0,12}-$try\"" "$QUILLGATE_HOME/log.json" 2>/dev/null &&
    ! grep -qF "caf%E9-$try" "$QUILLGATE_HOME/inbox.json" 2>/dev/null
}
wait_until kept_in_log || fail "the kept link was not taken at the next start"
[ "$(opened "$kept_at_kill")" -le 1 ] || fail "the kept link was opened $(opened "$kept_at_kill") times"
passed=$((passed + 1))
echo "damaged-inbox: $passed passed, 0 failed"
