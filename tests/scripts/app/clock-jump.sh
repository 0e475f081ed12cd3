#!/usr/bin/env bash
# The clock of a running instance set 10 years ahead for a moment, then 400 days back for
# a moment, with links routed at both times, and a start while it is ahead: the log keeps
# every entry it had, and the links of both moments, across stops and starts. (The
# instance runs with libfaketime, its clock read from a file the script changes.)
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1)
[ -n "$faketime_lib" ] || { echo "libfaketime is missing (Debian package faketime)"; exit 1; }
source "$2/tests/support/script-start.sh" "$@"
trap end_instance_session EXIT
fail() { fail_with_instances "$@"; }

add_fake_browser clockbrowser "Clock Browser"
printf '{"updatePopularity": false, "alwaysAsk": false}\n' >"$QUILLGATE_HOME/settings.json"
cat > "$QUILLGATE_HOME/rules.json" <<'RULES'
{"version": 1, "rules": [{"id": "R1", "name": "Clock", "enabled": true, "match": {"host": "clock.example"},
  "action": {"open": {"browser": "clockbrowser"}}}]}
RULES
# 300 routed links of the last 20 days (the log keeps 30).
python3 - "$QUILLGATE_HOME/log.json" <<'PY'
import json, sys, time, uuid
now = time.time() - 978307200
entries = [{"id": str(uuid.uuid4()).upper(), "receivedAt": now - 20 * 86400 + i * 5000, "status": "routed",
            "target": {"browser": "clockbrowser"}, "trace": [], "url": f"https://old.example/{i}"}
           for i in range(300)]
json.dump(entries, open(sys.argv[1], "w"))
PY

clock="$QG_TMP/clock"
set_clock() { echo "$1" >"$clock"; }
set_clock "+0"
export LD_PRELOAD=$faketime_lib FAKETIME_TIMESTAMP_FILE=$clock FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1

stop() {
  local pid; pid=$(instance_pid)
  kill "$pid"
  wait_until ended "$pid" || fail "the instance did not stop"
}
routed() {
  "$quillgate" "https://clock.example/$1" || fail "https://clock.example/$1 was not taken"
  wait_opened "https://clock.example/$1" || fail "https://clock.example/$1 was not opened"
}
entries() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$QUILLGATE_HOME/log.json"; }
old_entries() {
  python3 -c 'import json,sys; print(sum(e["url"].startswith("https://old.example/") for e in json.load(open(sys.argv[1]))))' \
    "$QUILLGATE_HOME/log.json"
}

start_background_instance || fail "no instance started"
routed now-1
set_clock "+3650d"
routed ahead-1
routed ahead-2
set_clock "+0"
routed now-2
stop
[ "$(old_entries)" -eq 300 ] || fail "after 10 years ahead for a moment, $(old_entries) of 300 entries are left"

# Started while the clock is ahead.
set_clock "+3650d"
start_background_instance || fail "no instance started"
routed ahead-3
set_clock "+0"
stop
[ "$(old_entries)" -eq 300 ] || fail "after a start 10 years ahead, $(old_entries) of 300 entries are left"

# 400 days back for a moment, then two starts with the clock right.
start_background_instance || fail "no instance started"
set_clock "-400d"
routed behind-1
set_clock "+0"
stop
for round in 1 2; do
  start_background_instance || fail "no instance started"
  routed "now-after-$round"
  stop
done
[ "$(entries)" -eq 308 ] || fail "the log holds $(entries) entries, not 308: links routed at a wrong time were pruned"
echo "clock-jump: passed"
