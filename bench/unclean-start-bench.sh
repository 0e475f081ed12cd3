#!/usr/bin/env bash
# A start after an unclean stop, with a decision log of ENTRIES entries, for two builds side
# by side (rounds go through every build and case in turn, so a busy machine weighs on all
# of them alike):
# - clean: from a cold `quillgate LINK` (a link a rule routes) until the browser has started,
#   the log as a clean stop leaves it;
# - unclean: the same, with a launch kept in the inbox as a killed instance leaves it;
# - sigterm: from SIGTERM, sent as soon as an instance started with that kept launch takes
#   links (while it loads the log), until it has ended;
# - killed: an instance started for a link is killed (SIGKILL) 0.1 to 0.8 s later, while it
#   loads the log; then the same as clean, at once (the killed one may still be ending).
# Prints the medians, and the unclean and killed starts' ratios to the clean one.
# Usage: bench/unclean-start-bench.sh OLD_BUILD NEW_BUILD [RUNS] [ENTRIES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD [RUNS] [ENTRIES]"; exit 2; }
builds=("$1" "$2")
names=(old new)
runs=${3:-5}
entries=${4:-330000}
for build in "${builds[@]}"; do
  [ -x "$build/app/quillgate" ] || { echo "no program in $build/app"; exit 1; }
done

export QG_TMP=$(mktemp -d)
trap 'stop_instance; end_fakeenv' EXIT
source "$root/tests/support/fakeenv.sh"
python3 "$root/tests/support/make-log.py" "$QG_TMP/log.json" "$entries"

# The data folder as a clean stop leaves it, with a kept launch when asked.
prepare() {
  stop_instance
  rm -f "$QUILLGATE_HOME"/log.json* "$QUILLGATE_HOME"/inbox.json "$QUILLGATE_HOME"/instance.lock
  cp "$QG_TMP/log.json" "$QUILLGATE_HOME/log.json"
  [ "$1" = kept ] || return 0
  python3 - "$QUILLGATE_HOME/inbox.json" "https://example.org/kept/$2" <<'PY'
import json, sys, time
boot = open("/proc/sys/kernel/random/boot_id").read().strip()
entry = {"id": 1, "receivedAt": time.time() - 978307200 - 5, "workingDirectory": "/", "arguments": [sys.argv[2]],
         "launchID": "KEPT", "boot": boot}
open(sys.argv[1], "w").write(json.dumps({"add": entry}) + "\n")
PY
}
# ns from `quillgate LINK` until the browser started with LINK.
first_link() {
  local build=$1 link=$2 before args
  before=$(date +%s%N)
  "$build/app/quillgate" "$link" >/dev/null 2>&1
  wait_opened "$link" || { echo "not opened" >&2; return 1; }
  args=$(grep -lxF -- "$link" "$QG_TMP"/calls/*.args | head -1)
  echo $(($(cat "${args%.args}.time") - before))
}
# `first_link` after an instance started for a link was killed while it loaded the log.
killed() {
  local build=$1 link=$2 pid
  "$build/app/quillgate" "$link/first" >/dev/null 2>&1
  pid=$(instance_pid)
  sleep "0.$((RANDOM % 8 + 1))"
  kill -9 "$pid"
  until ended "$pid"; do sleep 0.01; done
  first_link "$build" "$link/next"
}
# ns from SIGTERM to the end of an instance that loads the log.
sigterm() {
  local build=$1 pid before
  quillgate="$build/app/quillgate"
  start_background_instance || { echo "no instance" >&2; return 1; }
  pid=$(instance_pid)
  before=$(date +%s%N)
  kill -TERM "$pid"
  until ended "$pid"; do sleep 0.01; done
  echo $(($(date +%s%N) - before))
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

declare -A times
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
for round in $(seq 1 "$runs"); do
  for b in 0 1; do
    prepare clean "$b$round"
    times[$b.clean]+="$(first_link "${builds[$b]}" "https://example.org/clean/$b/$round") "
    prepare kept "$b$round"
    times[$b.unclean]+="$(first_link "${builds[$b]}" "https://example.org/unclean/$b/$round") "
    prepare kept "$b$round"
    times[$b.sigterm]+="$(sigterm "${builds[$b]}") "
    prepare clean "$b$round"
    times[$b.killed]+="$(killed "${builds[$b]}" "https://example.org/killed/$b/$round") "
  done
done

size=$(stat -c %s "$QG_TMP/log.json")
echo "log of $entries entries: $((size / 1024)) kB; $runs rounds; medians"
for b in 0 1; do
  # shellcheck disable=SC2086
  clean=$(median ${times[$b.clean]})
  # shellcheck disable=SC2086
  unclean=$(median ${times[$b.unclean]})
  # shellcheck disable=SC2086
  term=$(median ${times[$b.sigterm]})
  # shellcheck disable=SC2086
  kill=$(median ${times[$b.killed]})
  # shellcheck disable=SC2086
  worst=$(printf '%s\n' ${times[$b.killed]} | sort -n | tail -1)
  awk -v name="${names[$b]}" -v c="$clean" -v u="$unclean" -v t="$term" -v k="$kill" -v w="$worst" 'BEGIN {
    printf "%s: first link %.0f ms (clean stop), %.0f ms (unclean stop): %.2fx; SIGTERM while loading: ended in %.0f ms; " \
      "after a kill while loading %.0f ms: %.2fx (slowest %.0f ms)\n",
      name, c / 1e6, u / 1e6, u / c, t / 1e6, k / 1e6, k / c, w / 1e6 }'
done
