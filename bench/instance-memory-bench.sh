#!/usr/bin/env bash
# The memory and CPU time of a running instance as links go through it, on a private X
# server with a window manager: links handed over by `quillgate URL` one at a time, in
# turn one a rule routes to the fake browser and one no rule decides, which the picker
# shows and Return picks (its first browser), pressed by qg-press-return as soon as the
# window manager makes the picker active. Prints the instance's resident memory
# (VmRSS) after 100 links and every STEP links, its ratio to the figure after 100,
# and the CPU time the instance spent per link after the first 100.
# With a second build folder, the same run is made with that build (the baseline) at the
# same time, and the two are printed side by side.
# Usage: bench/instance-memory-bench.sh [BUILD_DIR] [BASELINE_BUILD_DIR] [LINKS] [STEP]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
baseline=${2:-}
links=${3:-2000}
# Samples after 100 links and every STEP links (a quarter of the links by default).
step=${4:-$((links / 4))}
press="$build/tests/tools/qg-press-return"
for program in "$build/app/quillgate" ${baseline:+"$baseline/app/quillgate"} "$press"; do
  [ -x "$program" ] || { echo "build the project first: $program is missing"; exit 1; }
done
for tool in openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
source "$root/bench/desktop-session.sh"

# One run over the build in $1; prints "LINKS RSS_KB CPU_TICKS NS" after 100 links and
# every STEP (NS: the wall clock).
run() (
  local quillgate="$1/app/quillgate"
  export QG_TMP=$(mktemp -d)
  xserver=""
  wm=""
  source "$root/tests/support/fakeenv.sh"
  trap "stop_instance; end_session wm xserver" EXIT
  add_fake_browser otherbrowser "Other Browser"
  start_xvfb 1280x800 || { echo "Xvfb did not start" >&2; exit 1; }
  start_openbox || exit 1
  "$quillgate" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
  wait_until listening || { echo "the instance did not start" >&2; exit 1; }
  local pid
  pid=$(instance_pid)
  "$press" "$pid" >"$QG_TMP/presses" 2>&1 &
  sample() {
    local rss ticks
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    echo "$1 $rss $ticks $(date +%s%N)"
  }
  # Counted without starting a program: the machine may be busy.
  calls() {
    local files=("$QG_TMP"/calls/*.time)
    [ -e "${files[0]}" ] && echo "${#files[@]}" || echo 0
  }
  until_calls() {
    local deadline=$((SECONDS + QG_WAIT_SECONDS))
    until [ "$(calls)" -ge "$1" ]; do
      [ "$SECONDS" -lt "$deadline" ] || return 1
      sleep 0.02
    done
  }
  local i
  for i in $(seq 1 "$links"); do
    if (( i % 2 )); then
      "$quillgate" "https://example.org/by-rule/$i" >/dev/null
    else
      # The picker of the link before has gone once its browser started.
      until_calls $((i - 1)) || { echo "link $((i - 1)) was not opened" >&2; exit 1; }
      "$quillgate" "https://unruled.example.net/picked/$i" >/dev/null
      until_calls "$i" || { echo "link $i was not picked; the driver: $(cat "$QG_TMP/presses")" >&2; exit 1; }
    fi
    if (( i == 100 || i % step == 0 )); then
      until_calls "$i" || { echo "link $i was not opened" >&2; exit 1; }
      sleep 1  # what the last link left to do
      sample "$i"
    fi
  done
)

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
# The runs of both builds at once, each on an X server and in a data folder of its own.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for which in ${baseline:+baseline} build; do
  dir=$build
  [ "$which" = baseline ] && dir=$baseline
  run "$dir" >"$out/$which" 2>"$out/$which.err" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || { cat "$out"/*.err >&2; exit 1; }; done
declare -A rss ticks clock
steps=()
for which in ${baseline:+baseline} build; do
  while read -r n kb t ns; do
    rss[$which.$n]=$kb
    ticks[$which.$n]=$t
    clock[$which.$n]=$ns
    [ "$which" = build ] && steps+=("$n")
  done <"$out/$which"
done
hz=$(getconf CLK_TCK)
echo "links: $links (half routed by a rule, half picked), resident memory of the instance"
for which in ${baseline:+baseline} build; do
  echo "$which ($([ "$which" = baseline ] && echo "$baseline" || echo "$build")):"
  for n in "${steps[@]}"; do
    awk -v n="$n" -v kb="${rss[$which.$n]}" -v first="${rss[$which.100]}" 'BEGIN {
      printf "  after %5d links: %7.1f MB  (%.2fx the figure after 100)\n", n, kb / 1024, kb / first }'
  done
  last=${steps[-1]}
  awk -v t0="${ticks[$which.100]}" -v t1="${ticks[$which.$last]}" -v n="$((last - 100))" -v hz="$hz" 'BEGIN {
    printf "  CPU time of the instance per link after the first 100: %.1f ms\n", (t1 - t0) * 1000 / hz / n }'
  awk -v c0="${clock[$which.100]}" -v c1="${clock[$which.$last]}" -v n="$((last - 100))" 'BEGIN {
    printf "  wall time per link after the first 100 (with the samples'"'"' pauses): %.0f ms\n", (c1 - c0) / 1e6 / n }'
done
