#!/usr/bin/env bash
# The hand-off from a later `quillgate LINK` to the running instance under trouble:
# an instance that is stopped, a hand-off over the cap, a connection that says
# nothing, and an instance killed right after it acknowledged links.
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }

export QG_TMP=$(mktemp -d)
app=""
cleanup() {
  set +e
  [ -n "$app" ] && kill -CONT "$app" 2>/dev/null && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
source "$source_dir/tests/support/fakeenv.sh"
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }

socket_path() { ls "$XDG_RUNTIME_DIR"/quillgate/*.sock; }
# Whether the instance started last listens on the socket: a socket file left by one
# that was killed does not count.
serving() { ss -xlpH 2>/dev/null | grep -F "$(socket_path 2>/dev/null)" | grep -qF "pid=$app,"; }
started_up() { serving || { ended "$app" && fail "the instance ended as it started"; }; }
start_instance() {
  "$quillgate" --foreground >"$QG_TMP/app.out" 2>>"$QG_TMP/app.err" &
  app=$!
  wait_until started_up || fail "the instance did not start"
}
passed=0

start_instance
"$quillgate" https://example.org/ready || fail "the first hand-off failed"
wait_opened https://example.org/ready || fail "the first link was not opened"
# The program that hands links over needs no Qt; the other forms still reach the application.
! readelf -d "$quillgate" | grep -q 'NEEDED.*libQt' || fail "the hand-off program loads Qt"
"$quillgate" --version | grep -q '^quillgate ' || fail "--version no longer answers"

# 1. A hand-off the caller gave up on (here: killed while the instance was stopped)
#    is not taken when the instance goes on; one acknowledged after a short stop is.
kill -STOP "$app"
status=0
timeout 1 "$quillgate" https://example.org/given-up || status=$?
[ "$status" -ne 0 ] || fail "a hand-off to a stopped instance succeeded"
"$quillgate" https://example.org/after-stop >"$QG_TMP/late.out" 2>&1 &
late=$!
# The instance goes on once this launch is connected to it and waiting for the answer.
connected() { ss -xpH state connected 2>/dev/null | grep -q "pid=$late,"; }
wait_until connected || fail "the launch during the stop did not connect"
kill -CONT "$app"
wait "$late" || fail "a hand-off acknowledged after a short stop failed: $(cat "$QG_TMP/late.out")"
"$quillgate" https://example.org/marker || fail "a hand-off after the stop failed"
wait_opened https://example.org/marker || fail "the link after the stop was not opened"
wait_opened https://example.org/after-stop || fail "the link handed over during the stop was not opened"
[ "$(opened https://example.org/given-up)" -eq 0 ] || fail "a link whose caller gave up was opened"
[ "$(opened https://example.org/after-stop)" -eq 1 ] || fail "the link handed over during the stop was opened twice"
passed=$((passed + 1))

# 2. A hand-off over the cap is refused with a message, by the launcher and by the
#    instance, and a connection that says nothing is closed.
status=0
"$quillgate" $(seq -f 'https://example.org/many/%g' 1 101) 2>"$QG_TMP/many.err" || status=$?
[ "$status" -ne 0 ] || fail "101 links were handed over"
grep -q "too many links" "$QG_TMP/many.err" || fail "no message for too many links: $(cat "$QG_TMP/many.err")"
python3 - "$(socket_path)" "$QG_WAIT_SECONDS" <<'PY' || fail "the instance took a hand-off over the cap or kept an idle connection"
import socket, sys
def connect():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(float(sys.argv[2]))
    s.connect(sys.argv[1])
    return s
def answer(s):
    data = b""
    while True:
        chunk = s.recv(1024)
        if not chunk:
            return data
        data += chunk
body = b"quillgate-launch-1\0/\0" + b"".join(b"https://example.org/raw/%d\0" % i for i in range(101))
s = connect()
s.sendall(len(body).to_bytes(4, "big") + body)
reply = answer(s)
if not reply.startswith(b"R") or b"too many links" not in reply:
    sys.exit("over the cap: %r" % reply)
idle = connect()
try:
    if answer(idle) != b"":
        sys.exit("the idle connection got an answer")
except socket.timeout:
    sys.exit("the idle connection was kept")
PY
[ "$(opened https://example.org/many/1)" -eq 0 ] && [ "$(opened https://example.org/raw/1)" -eq 0 ] \
  || fail "a link of a refused hand-off was opened"
passed=$((passed + 1))

# 3. Links acknowledged right before the instance is killed are opened after its restart,
#    but for one whose opening had begun: its log entry is completed instead, so that it
#    is not opened twice.
links=()
for i in 1 2 3 4 5 6; do links+=("https://example.org/killed/$i"); done
pids=()
for link in "${links[@]}"; do "$quillgate" "$link" & pids+=($!); done
for pid in "${pids[@]}"; do wait "$pid" || fail "a hand-off before the kill failed"; done
kill -9 "$app"
wait "$app" 2>/dev/null || true
app=""
# A program the instance was starting holds the instance's lock until it has replaced
# itself with the program: a start before then finds the lock taken.
lock_free() { flock -n "$XDG_RUNTIME_DIR"/quillgate/*.lock true; }
wait_until lock_free || fail "the killed instance's lock stayed taken"
start_instance
opened_or_completed() { was_opened "$1" || decided_line "$1" | grep -qF "| $restart_line"; }
restart_line="[restart] QuillGate stopped while the link was being opened; not offered again"
for link in "${links[@]}"; do
  wait_until opened_or_completed "$link" || fail "$link was acknowledged, then lost: $(entry_fields "$link")"
done
wait_until test ! -s "$QUILLGATE_HOME/inbox.json" || true
[ ! -s "$QUILLGATE_HOME/inbox.json" ] || fail "inbox.json still holds links that were logged: $(cat "$QUILLGATE_HOME/inbox.json")"
passed=$((passed + 1))
echo "hand-off: $passed passed, 0 failed"
