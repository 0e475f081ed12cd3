#!/usr/bin/env bash
# An instance stopped without warning leaves a large decision log (330,000 entries) and a
# launch kept in its inbox. Asked to stop (SIGTERM) while the next start loads that log,
# the instance ends; the log and its journal stay as they were, and the inbox keeps the
# launch for the start after. That start routes a new link at once, while the log is
# still loading: its browser starts before that of the kept launch, which waits for the
# log to know which of its links are settled. Each link opens once and is logged once.
# (bench/unclean-start-bench.sh measures how long both take.)
# Time limit: 1200 s
source "$2/tests/support/script-start.sh" "$@"
trap end_instance_session EXIT
fail() { fail_with_instances "$@"; }

entries=${QG_LOG_ENTRIES:-330000}
python3 "$source_dir/tests/support/make-log.py" "$QUILLGATE_HOME/log.json" "$entries"
kept=https://example.org/kept
python3 - "$QUILLGATE_HOME/inbox.json" "$kept" <<'PY'
import json, sys, time
boot = open("/proc/sys/kernel/random/boot_id").read().strip()
entry = {"id": 1, "receivedAt": time.time() - 978307200 - 5, "workingDirectory": "/", "arguments": [sys.argv[2]],
         "launchID": "KEPT", "boot": boot}
open(sys.argv[1], "w").write(json.dumps({"add": entry}) + "\n")
PY
digest() { md5sum "$QUILLGATE_HOME/log.json" 2>&1; }
before=$(digest)

# 1. SIGTERM as soon as the instance takes links, while it loads the log.
start_background_instance || fail "no instance started"
pid=$(instance_pid)
kill -TERM "$pid"
wait_until ended "$pid" || fail "the instance did not end after SIGTERM"
[ "$(digest)" = "$before" ] || fail "the log changed"
grep -qF '"launchID":"KEPT"' "$QUILLGATE_HOME/inbox.json" || fail "the inbox lost the kept launch: $(cat "$QUILLGATE_HOME/inbox.json")"
[ ! -e "$QUILLGATE_HOME/log.json.journal" ] || fail "a journal was written"
[ "$(opened "$kept")" -eq 0 ] || fail "the kept link was opened before the log was loaded"

# 2. The next start, for a new link: routed before the kept launch, which waits for the log.
link=https://example.org/new
"$quillgate" "$link" || fail "the link was not taken"
wait_opened "$link" || fail "the new link was not opened"
wait_opened "$kept" || fail "the kept link was not opened"
# When the fake browser was started with the link (ns).
time_of() { local args; args=$(grep -lxF -- "$1" "$QG_TMP"/calls/*.args | head -1); cat "${args%.args}.time"; }
[ "$(time_of "$link")" -lt "$(time_of "$kept")" ] || fail "the new link waited for the kept launch"
wait_until inbox_empty || fail "the kept launch stayed in the inbox"
stop_instance
for url in "$link" "$kept"; do
  [ "$(opened "$url")" -eq 1 ] || fail "$url was opened $(opened "$url") times"
  [ "$(log_entries | grep -c "^$url ")" -eq 1 ] || fail "$url is logged as: $(log_entries | grep "^$url ")"
done
echo "large-log-restart: passed"
