#!/usr/bin/env bash
# The instance stopped right after it started the browser for a link, before it could note
# that the browser started (held there by a debugger, then killed): the browser has the
# link. The next start does not open it again; it offers it in the picker as a link that
# may already be open, and says so in the log.
source "$2/tests/support/script-start.sh" "$@" gdb
debugger=""
cleanup() {
  [ -n "$debugger" ] && kill "$debugger" 2>/dev/null
  end_instance_session
}
trap cleanup EXIT
fail() {
  [ -f "$QG_TMP/gdb.out" ] && tail -n 20 "$QG_TMP/gdb.out" | sed 's/^/  gdb: /'
  fail_with_instances "$@"
}

add_fake_browser markbrowser "Mark Browser"
cat > "$QUILLGATE_HOME/rules.json" <<'RULES'
{"version": 1, "rules": [{"id": "R1", "name": "Mark", "enabled": true, "match": {"host": "mark.example"},
  "action": {"open": {"browser": "markbrowser"}}}]}
RULES
link=https://mark.example/page

start_background_instance || fail "no instance started"
pid=$(instance_pid)

# Held where the browser has been started and its start is about to be noted, then killed.
gdb -p "$pid" -batch -nx -ex 'set pagination off' -ex 'set breakpoint pending on' \
  -ex 'break qg::DecisionLog::started' -ex "shell touch $QG_TMP/attached" -ex 'continue' \
  -ex "shell touch $QG_TMP/held" -ex 'kill' >"$QG_TMP/gdb.out" 2>&1 &
debugger=$!
wait_until attached || fail "the debugger did not attach"
"$quillgate" "$link" || fail "the link was not taken"
wait_until held || fail "the instance did not reach the mark"
wait_until ended "$pid" || fail "the instance was not killed"
wait "$debugger" 2>/dev/null || true
debugger=""
wait_opened "$link" || fail "the browser did not get the link"

start_background_instance || fail "no instance started"
# Offered in the picker (waiting, with the reason), not opened again nor logged twice.
asked() { log_entries | grep -qxF "$link pending - May already be open: QuillGate stopped while the browser was being started"; }
wait_until asked || fail "the link's entries after the start: $(log_entries)"
wait_until inbox_empty || fail "the link stayed in the inbox"
[ "$(log_entries | grep -c "^$link ")" -eq 1 ] || fail "the link was logged again: $(log_entries)"
[ "$(opened "$link")" -eq 1 ] || fail "the link was opened $(opened "$link") times"
grep -q "stopped before the browser was started" "$QUILLGATE_HOME/log.json" &&
  fail "the log says the browser was not started"

# A launch kept before the machine stopped (another boot): what was written without
# waiting for the disk may be lost with it, so its link is asked about, not opened.
pid=$(instance_pid)
kill -9 "$pid"
wait_until ended "$pid" || fail "the instance did not end"
booted=https://mark.example/earlier-boot
python3 - "$QUILLGATE_HOME/inbox.json" "$booted" <<'PY'
import json, sys
entry = {"id": 1, "receivedAt": 800000000.0, "workingDirectory": "/", "arguments": [sys.argv[2]],
         "launchID": "EARLIER", "boot": "00000000-0000-0000-0000-000000000000"}
open(sys.argv[1], "w").write(json.dumps({"add": entry}) + "\n")
PY
start_background_instance || fail "no instance started"
waiting() { log_entries | grep -q "^$booted pending "; }
wait_until waiting || fail "the link of an earlier boot is not waiting in the picker: $(log_entries)"
wait_until inbox_empty || fail "the launch of an earlier boot stayed in the inbox"
[ "$(opened "$booted")" -eq 0 ] || fail "the link of an earlier boot was opened"
echo "stopped-after-spawn: passed"
