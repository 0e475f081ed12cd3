#!/usr/bin/env bash
# Synced writes (fsync and fdatasync, every thread of the instance, counted by strace)
# per rule-decided link handed to a running instance with `quillgate URL`, with its data
# folder on the disk that holds the temporary folder: in all, and on the link's way to
# the browser (from sending the link until the fake browser started). Each build given
# is measured in the same run, one after the other, so that an older build can stand
# beside a newer one. SYNC_BROWSER_STAYS=SECONDS keeps the fake browser running that long
# after it recorded its start, as a real one does (its start is watched for 1.5 s, so the
# link's outcome comes that much later than its entry); SYNC_PACE=SECONDS waits that long
# after each link's browser started before the next link (0 by default).
# Usage: bench/sync-count-bench.sh [LINKS] BUILD_DIR [BUILD_DIR...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
links=20
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then links=$1; shift; fi
[ $# -gt 0 ] || set -- "$root/build/default"
command -v strace >/dev/null || { echo "strace is missing"; exit 1; }
stays=${SYNC_BROWSER_STAYS:-0}
pace=${SYNC_PACE:-0}

measure() {
  local build=$1
  local quillgate="$build/app/quillgate"
  [ -x "$quillgate" ] || { echo "no $quillgate"; return 1; }
  export QG_TMP=$(mktemp -d)
  (
    instance="" tracer=""
    cleanup() {
      set +e
      [ -n "$tracer" ] && kill "$tracer" 2>/dev/null && wait "$tracer" 2>/dev/null
      [ -n "$instance" ] && kill "$instance" 2>/dev/null && wait "$instance" 2>/dev/null
      rm -rf "$QG_TMP"
    }
    trap cleanup EXIT
    source "$root/tests/support/fakeenv.sh"
    start_warm_instance || { echo "QuillGate did not start"; exit 1; }
    [ "$stays" = 0 ] || printf 'sleep %s\n' "$stays" >>"$QG_TMP/bin/fakebrowser"
    strace -f -ttt -y -e trace=fsync,fdatasync -o "$QG_TMP/trace" -p "$instance" 2>/dev/null &
    tracer=$!
    sleep 1
    : >"$QG_TMP/sent"
    for i in $(seq 1 "$links"); do
      count=$(call_count)
      date +%s%N >>"$QG_TMP/sent"
      "$quillgate" "https://example.org/sync/$i" >/dev/null
      wait_for_calls $((count + 1))
      sleep "$pace"
    done
    # The starts of these links, in order (the first, of the warm-up link, left out).
    cat "$QG_TMP"/calls/*.time | sort -n | tail -n "$links" >"$QG_TMP/browser"
    # The log's writes that follow the last link, and the inbox's.
    sleep $((3 + ${stays%.*}))
    kill "$tracer" && wait "$tracer" 2>/dev/null || true
    tracer=""
    [ -n "${SYNC_TRACE_KEEP:-}" ] && cp "$QG_TMP/trace" "$SYNC_TRACE_KEEP"
    python3 - "$QG_TMP/trace" "$QG_TMP/sent" "$QG_TMP/browser" "$links" "$build" <<'PY'
import re, sys
trace, sent, browser, links, build = sys.argv[1:]
links = int(links)
syncs = []  # (time, file)
for line in open(trace):
    m = re.match(r"\d+\s+([\d.]+)\s+f(?:data)?sync\(\d+<([^>]*)>", line)
    if m:
        syncs.append((float(m.group(1)), m.group(2)))
def of_log(path):
    # The log's file and its journal, written beside the link; the note of openings is
    # on the link's way.
    name = path.rsplit("/", 1)[-1]
    return (name.startswith("log.json") or name.startswith(".log.json.")) and "opening" not in name
sent = [int(x) / 1e9 for x in open(sent).read().split()]
started = [int(x) / 1e9 for x in open(browser).read().split()]
# On the link's way: what the instance synced between the link's sending and its browser's
# start, but for the log's own writes, which its writer thread makes beside the link.
on_way = sorted(sum(1 for t, f in syncs if s <= t <= b and not of_log(f)) for s, b in zip(sent, started))
log_writes = sum(1 for _, f in syncs if of_log(f))
print(f"{build}: {len(syncs) / links:.2f} synced writes per link ({len(syncs)} for {links} links; the log's own "
      f"{log_writes / links:.2f}, others {(len(syncs) - log_writes) / links:.2f}); on the way to the browser "
      f"(without the log's): median {on_way[len(on_way) // 2]}, most {max(on_way)}")
PY
  )
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); the browser stays $stays s, links $pace s apart"
for build in "$@"; do measure "$build"; done
