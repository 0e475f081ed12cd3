#!/usr/bin/env bash
# CPU per link of real `quillgate URL` launches handed to an instance on a private X
# server with a tray (trayer), each link sent to a stand-in browser by a rule: with the
# tray menu left alone, and with the menu opened (a click on the icon) and closed after
# each link. CPU is the instance's (all its threads) plus that of the launching
# processes, from /proc and the shell's timing. With a second build folder, the same
# is measured with that build (the baseline), the builds taking turns round by round.
# Usage: bench/tray-links-bench.sh [BUILD_DIR] [BASELINE_BUILD_DIR] [LINKS] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
baseline=${2:-}
links=${3:-40}
rounds=${4:-3}
for dir in "$build" ${baseline:+"$baseline"}; do
  [ -x "$dir/app/quillgate" ] || { echo "build the project first: $dir/app/quillgate is missing"; exit 1; }
done
command -v trayer >/dev/null || { echo "trayer is missing"; exit 1; }
source "$root/bench/desktop-session.sh"

# One instance of the build in $1, the menu opened after each link when $2 = menu;
# prints the CPU milliseconds per link.
run() (
  local quillgate="$1/app/quillgate" mode=$2
  export QG_TMP=$(mktemp -d)
  xserver=""
  source "$root/tests/support/fakeenv.sh"
  trap "stop_instance; end_session xserver" EXIT
  start_xvfb 1024x768 || { echo "Xvfb did not start" >&2; exit 1; }
  start_openbox || exit 1
  start_tray
  "$quillgate" >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
  wait_until listening || { echo "the instance did not start" >&2; exit 1; }
  local pid
  pid=$(instance_pid)
  wait_until tray_docked || { echo "no icon in the tray" >&2; exit 1; }
  ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  menu_closed() { [ "$(window_count "$pid")" -le "$windows_before" ]; }
  # A first link and menu, so that neither side pays for its first time in the figures.
  "$quillgate" "https://example.org/warm" && wait_for_calls 1
  open_tray_menu "$pid"
  xdotool key Escape
  wait_until menu_closed
  sleep 1
  local t0 callers=0 line
  t0=$(ticks)
  TIMEFORMAT='%3U %3S'
  for i in $(seq 1 "$links"); do
    line=$({ time "$quillgate" "https://example.org/link/$i" >/dev/null 2>&1; } 2>&1)
    callers=$(awk -v c="$callers" -v l="$line" 'BEGIN {split(l, p, " "); print c + (p[1] + p[2]) * 1000}')
    wait_for_calls $((i + 1))
    if [ "$mode" = menu ]; then
      open_tray_menu "$pid"
      xdotool key Escape
      wait_until menu_closed
    fi
  done
  sleep 1  # the log's write behind
  awk -v t="$(( $(ticks) - t0 ))" -v c="$callers" -v n="$links" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.2f\n", (t * 1000 / hz + c) / n }'
)

declare -A figures
for round in $(seq 1 "$rounds"); do
  for mode in alone menu; do
    for which in ${baseline:+baseline} build; do
      dir=$build
      [ "$which" = baseline ] && dir=$baseline
      figure=$(run "$dir" "$mode")
      echo "round $round, $which, $mode: $figure ms a link" >&2
      figures[$which.$mode]+="$figure "
    done
  done
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
echo "$links links a round, $rounds rounds (medians), load $(cut -d' ' -f1-3 /proc/loadavg)"
for which in ${baseline:+baseline} build; do
  # shellcheck disable=SC2086
  alone=$(median ${figures[$which.alone]})
  # shellcheck disable=SC2086
  menu=$(median ${figures[$which.menu]})
  printf '%s (%s): %.2f ms CPU a link alone, %.2f ms with the tray menu opened after each: %.2fx\n' \
    "$which" "$([ "$which" = baseline ] && echo "$baseline" || echo "$build")" "$alone" "$menu" \
    "$(awk -v a="$alone" -v m="$menu" 'BEGIN {print m / a}')"
done
