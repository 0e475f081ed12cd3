#!/usr/bin/env bash
# What an idle instance costs on a private X server, with copied-link cleaning off and
# on: its CPU time and its wake-ups (the voluntary context switches of all its threads)
# per second over a quiet stretch, and, with cleaning on, the time from a tracked link
# copied by another program (xclip) until the clipboard holds it clean.
# With a second build folder, the same is measured with that build (the baseline), the
# two taking turns round by round.
# Usage: bench/idle-bench.sh [BUILD_DIR] [BASELINE_BUILD_DIR] [SECONDS] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
baseline=${2:-}
seconds=${3:-20}
rounds=${4:-3}
for dir in "$build" ${baseline:+"$baseline"}; do
  [ -x "$dir/app/quillgate" ] || { echo "build the project first: $dir/app/quillgate is missing"; exit 1; }
done
command -v xclip >/dev/null || { echo "xclip is missing (scripts/setup installs it)"; exit 1; }
source "$root/bench/desktop-session.sh"

# One instance of the build in $1 with cleaning on ($2 = true) or off; prints
# "CPU_MS_PER_S WAKEUPS_PER_S CLEANED_MS" (CLEANED_MS "-" with cleaning off).
run() (
  local quillgate="$1/app/quillgate" clean=$2
  export QG_TMP=$(mktemp -d)
  xserver=""
  source "$root/tests/support/fakeenv.sh"
  trap "stop_instance; end_session xserver" EXIT
  printf '{"updatePopularity": false, "cleanCopiedLinks": %s}\n' "$clean" >"$QUILLGATE_HOME/settings.json"
  start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }
  "$quillgate" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
  wait_until listening || { echo "the instance did not start" >&2; exit 1; }
  local pid
  pid=$(instance_pid)
  switches() { cat /proc/"$pid"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n}'; }
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  sleep 5  # the start's own work
  local s0 t0 w0 s1 t1 w1
  s0=$(date +%s%N) t0=$(ticks) w0=$(switches)
  sleep "$seconds"
  s1=$(date +%s%N) t1=$(ticks) w1=$(switches)
  local cleaned="-"
  if [ "$clean" = true ]; then
    local link="https://shop.example/item/7?utm_source=mail&id=7" before
    is_clean() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "https://shop.example/item/7?id=7" ]; }
    before=$(date +%s%N)
    printf '%s' "$link" | xclip -selection clipboard
    wait_until is_clean || { echo "the copied link was not cleaned" >&2; exit 1; }
    cleaned=$(( ($(date +%s%N) - before) / 1000000 ))
  fi
  awk -v s="$(( s1 - s0 ))" -v t="$(( t1 - t0 ))" -v w="$(( w1 - w0 ))" -v hz="$(getconf CLK_TCK)" -v c="$cleaned" \
    'BEGIN { printf "%.2f %.2f %s\n", t * 1000 / hz / (s / 1e9), w / (s / 1e9), c }'
)

declare -A figures
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
for round in $(seq 1 "$rounds"); do
  for clean in false true; do
    for which in ${baseline:+baseline} build; do
      dir=$build
      [ "$which" = baseline ] && dir=$baseline
      figures[$which.$clean]+="$(run "$dir" "$clean")"$'\n'
    done
  done
done
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
echo "idle instance, $seconds s quiet, $rounds rounds (medians)"
for which in ${baseline:+baseline} build; do
  echo "$which ($([ "$which" = baseline ] && echo "$baseline" || echo "$build")):"
  for clean in false true; do
    lines=${figures[$which.$clean]}
    cpu=$(awk 'NF {print $1}' <<<"$lines" | median)
    wakeups=$(awk 'NF {print $2}' <<<"$lines" | median)
    if [ "$clean" = true ]; then
      cleaned=$(awk 'NF {print $3}' <<<"$lines" | median)
      printf '  cleaning on:  %6.2f ms/s CPU, %5.2f wake-ups/s; a copied link clean after %s ms\n' "$cpu" "$wakeups" "$cleaned"
    else
      printf '  cleaning off: %6.2f ms/s CPU, %5.2f wake-ups/s\n' "$cpu" "$wakeups"
    fi
  done
done
