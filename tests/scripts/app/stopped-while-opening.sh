#!/usr/bin/env bash
# The application killed while it opens a link: the next start completes that link's
# log entry instead of offering the link again, and removes the temporary files that
# interrupted writes of its documents left behind (only those).
source "$2/tests/support/script-start.sh" "$@"
instance=""
cleanup() {
  set +e
  [ -n "$instance" ] && kill -9 "$instance" 2>/dev/null && wait "$instance" 2>/dev/null
  for pid in "$QG_TMP"/slow.*.pid; do [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null; done
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/instance.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/instance.err"; exit 1; }

# A browser that takes its time: still running when the application is killed.
cat > "$QG_TMP/bin/slowbrowser" <<SCRIPT
#!/bin/sh
echo \$\$ > "$QG_TMP/slow.\$\$.pid"
printf '%s\n' "\$@" > "$QG_TMP/calls/slow.\$\$.args"
exec sleep 30
SCRIPT
chmod +x "$QG_TMP/bin/slowbrowser"
add_browser_entry slowbrowser "Slow Browser"
cat > "$QUILLGATE_HOME/rules.json" <<'RULES'
{"version": 1, "rules": [{"id": "R1", "name": "Slow", "enabled": true, "match": {"host": "slow.example"},
  "action": {"open": {"browser": "slowbrowser"}}}]}
RULES

# "STATUS LAST-TRACE-LINE" of the log entry of a link, nothing when it has none.
entry_of() {
  python3 - "$QUILLGATE_HOME/log.json" "$1" <<'PY'
import json, sys
try:
    entries = json.load(open(sys.argv[1]))
except (FileNotFoundError, ValueError):
    sys.exit(0)
for e in entries:
    if e["url"] == sys.argv[2]:
        print(e["status"], (e.get("trace") or ["-"])[-1])
PY
}
starts() { ls "$QG_TMP/calls" | grep -c '^slow\..*\.args$' || true; }

# 1. Killed while the browser starts.
"$quillgate" --foreground https://slow.example/page >"$QG_TMP/instance.out" 2>"$QG_TMP/instance.err" &
instance=$!
slow_started() { [ "$(starts)" -ge 1 ]; }
wait_until slow_started || fail "the slow browser was not started"
[ "$(starts)" -eq 1 ] || fail "the slow browser was not started"
kill -9 "$instance"; wait "$instance" 2>/dev/null || true; instance=""

# What writes that never finished leave behind, and files that only look like it.
head -c 1800000 /dev/urandom > "$QUILLGATE_HOME/.log.json.Ab12Cd"
leftovers=(.log.json.Ab12Cd .rules.json.Ab12Cd .inbox.json.x9Y8z7 .settings.json.000000 .starts.json.AAAAAA)
for name in "${leftovers[@]:1}" .log.json.keep log.json.Ab12Cd .notes.json.Ab12Cd; do
  echo x > "$QUILLGATE_HOME/$name"
done
mkdir "$QUILLGATE_HOME/.log.json.Dir123"

# 2. The next start.
"$quillgate" >"$QG_TMP/instance.out" 2>"$QG_TMP/instance.err" &
instance=$!
expected="routed [restart] QuillGate stopped while the link was being opened; not offered again"
completed() { [ "$(entry_of https://slow.example/page)" = "$expected" ]; }
wait_until completed ||
  fail "log entry after the restart: $(entry_of https://slow.example/page)"
# Emptied once the outcome is in the log (it is kept, empty, for the next opening).
[ ! -s "$QUILLGATE_HOME/log.json.opening" ] || fail "the note of the opening was kept: $(cat "$QUILLGATE_HOME/log.json.opening")"
for name in "${leftovers[@]}"; do
  [ ! -e "$QUILLGATE_HOME/$name" ] || fail "the leftover $name of an interrupted write is still there"
done
for name in .log.json.keep log.json.Ab12Cd .notes.json.Ab12Cd .log.json.Dir123; do
  [ -e "$QUILLGATE_HOME/$name" ] || fail "$name was removed"
done
[ "$(starts)" -eq 1 ] || fail "the link was opened again"
echo "stopped-while-opening: passed"
