#!/usr/bin/env bash
# Time from a cold `quillgate LINK` (no instance running, a link a rule routes) until
# the browser has started, with an empty decision log and with one of ENTRIES entries,
# for two builds side by side: rounds go through every build and log in turn, so a
# busy machine weighs on all of them alike. Also the instance's peak memory (VmHWM)
# once the log holds the link and the instance has settled (its resident memory
# unchanged for half a second: it goes on paging in its libraries after the link, and
# with the empty log that comes later than the link), less that with the empty log, per
# byte of the log file.
# Prints the medians, and each log's ratio to the empty one.
# Usage: bench/start-log-bench.sh OLD_BUILD NEW_BUILD [RUNS] [ENTRIES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD NEW_BUILD [RUNS] [ENTRIES]"; exit 2; }
builds=("$1" "$2")
names=(old new)
runs=${3:-9}
entries=${4:-50000}
for build in "${builds[@]}"; do
  [ -x "$build/app/quillgate" ] || { echo "no program in $build/app"; exit 1; }
done

export QG_TMP=$(mktemp -d)
trap end_fakeenv EXIT
source "$root/tests/support/fakeenv.sh"

# The logs: empty, and ENTRIES links of the last days, decided by a rule, as the program writes them.
printf '[]' >"$QG_TMP/log-0.json"
python3 "$root/tests/support/make-log.py" "$QG_TMP/log-$entries.json" "$entries"
logs=(0 "$entries")

# The instance of this data folder: the quillgate-gui whose environment names it.
instance() {
  local pid
  for pid in $(pgrep -x quillgate-gui || true); do
    grep -qz "QUILLGATE_HOME=$QUILLGATE_HOME" "/proc/$pid/environ" 2>/dev/null && echo "$pid"
  done
  return 0
}
quit_instance() {
  local pid
  for pid in $(instance); do
    kill "$pid" 2>/dev/null || continue
    wait_until ended "$pid" || true
  done
}
logged() { grep -qsF "$1" "$QUILLGATE_HOME/log.json" "$QUILLGATE_HOME/log.json.journal"; }

# One cold start: prints the ns until the browser started and the peak RSS in kB once
# the log holds the link.
measure() {
  local build=$1 log=$2 round=$3 count before started pid
  quit_instance
  rm -f "$QUILLGATE_HOME"/log.json* "$QUILLGATE_HOME"/inbox.json
  cp "$QG_TMP/log-$log.json" "$QUILLGATE_HOME/log.json"
  count=$(call_count)
  before=$(date +%s%N)
  "$build/app/quillgate" "https://example.org/start/$log/$round" >/dev/null 2>&1
  wait_for_calls $((count + 1)) || { echo "no start" >&2; return 1; }
  started=$(cat "$(ls -t "$QG_TMP"/calls/*.time | head -1)")
  wait_until logged "start\\/$log\\/$round\"" || { echo "not logged" >&2; return 1; }
  pid=$(instance)
  local rss last=0 still=0
  for _ in $(seq 1 100); do
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    if [ "$rss" = "$last" ]; then
      still=$((still + 1))
      [ "$still" -ge 5 ] && break
    else
      still=0
    fi
    last=$rss
    sleep 0.1
  done
  echo $((started - before)) "$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")"
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

declare -A times peaks
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
for round in $(seq 1 "$runs"); do
  for b in 0 1; do
    for log in "${logs[@]}"; do
      read -r ns kb < <(measure "${builds[$b]}" "$log" "$round")
      times[$b.$log]+="$ns "
      peaks[$b.$log]+="$kb "
    done
  done
done
quit_instance

size=$(stat -c %s "$QG_TMP/log-$entries.json")
echo "log of $entries entries: $((size / 1024)) kB; $runs rounds; medians"
for b in 0 1; do
  # shellcheck disable=SC2086
  empty=$(median ${times[$b.0]})
  # shellcheck disable=SC2086
  full=$(median ${times[$b.$entries]})
  # shellcheck disable=SC2086
  peakEmpty=$(median ${peaks[$b.0]})
  # shellcheck disable=SC2086
  peakFull=$(median ${peaks[$b.$entries]})
  awk -v name="${names[$b]}" -v e="$empty" -v f="$full" -v pe="$peakEmpty" -v pf="$peakFull" -v size="$size" -v n="$entries" 'BEGIN {
    printf "%s: first link routed %.0f ms (empty log), %.0f ms (%d entries): %.2fx; peak RSS %.1f MB / %.1f MB: +%.2fx the file\n",
      name, e / 1e6, f / 1e6, n, f / e, pe / 1024, pf / 1024, (pf - pe) * 1024 / size }'
done
