#!/usr/bin/env bash
# The memory and CPU time of a running instance as links go through it, on a private X
# server with a window manager: links handed over by `quillgate URL` one at a time, in
# turn one a rule routes to the fake browser and one no rule decides, which the picker
# shows and Return picks (its first browser). Prints the instance's resident memory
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
for dir in "$build" ${baseline:+"$baseline"}; do
  [ -x "$dir/app/quillgate" ] || { echo "build the project first: $dir/app/quillgate is missing"; exit 1; }
done
for tool in openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
source "$root/bench/desktop-session.sh"

# One run over the build in $1; prints "LINKS RSS_KB CPU_TICKS" after 100 links and
# every STEP.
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
  sample() {
    local rss ticks
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    ticks=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    echo "$1 $rss $ticks"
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
  local i panel
  for i in $(seq 1 "$links"); do
    if (( i % 2 )); then
      "$quillgate" "https://example.org/by-rule/$i" >/dev/null
    else
      # The picker of the link before has gone once its browser started.
      until_calls $((i - 1)) || { echo "link $((i - 1)) was not opened" >&2; exit 1; }
      "$quillgate" "https://unruled.example.net/picked/$i" >/dev/null
      # Its panel, given the focus, and Return: its first browser.
      panel=$(visible_window "$pid") || { echo "no picker for link $i" >&2; exit 1; }
      focus_window "$panel" || { echo "the picker of link $i got no focus" >&2; exit 1; }
      xdotool key Return
      until_calls "$i" || { echo "link $i was not picked" >&2; exit 1; }
      wait_until no_window --pid "$pid" || { echo "the picker of link $i stayed" >&2; exit 1; }
    fi
    if (( i == 100 || i % step == 0 )); then
      until_calls "$i" || { echo "link $i was not opened" >&2; exit 1; }
      sleep 1  # what the last link left to do
      sample "$i"
    fi
  done
)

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
declare -A rss ticks
steps=()
for which in ${baseline:+baseline} build; do
  while read -r n kb t; do
    rss[$which.$n]=$kb
    ticks[$which.$n]=$t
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
done
