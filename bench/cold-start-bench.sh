#!/usr/bin/env bash
# Time from `quillgate URL` with no instance running (a link no rule decides, so the
# picker shows) until the picker window is mapped, side by side with a bare Qt window
# of the same size, empty and with the least content a panel of text has (a title, a
# text field and an application icon). The instance is stopped, and waited for, between rounds. Prints the
# medians and the ratios. With BASELINE_BUILD_DIR, that build's `quillgate URL` is timed
# as well in every round, before this one's. With QG_BENCH_BUSY=N, N processes spin on
# the processors for the whole run (N at least the number of cores: every core busy),
# at the nice level of the timed programs and in a session of their own, as another
# program's work would be: with the scheduler's autogroups, spinners in this script's
# session would take their time from the bare window alone, not from the instance,
# which runs in a session of its own. The load average before and after is printed.
# Usage: [QG_BENCH_BUSY=N] bench/cold-start-bench.sh [BUILD_DIR] [RUNS] [BASELINE_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
runs=${2:-15}
baseline=${3:-}
quillgate="$build/app/quillgate"
watch="$build/tests/tools/qg-map-watch"
bare="$build/tests/tools/qg-bare-window"
for program in "$quillgate" "$watch" "$bare" ${baseline:+"$baseline/app/quillgate"}; do
  [ -x "$program" ] || { echo "build the project first: $program is missing"; exit 1; }
done
source "$root/bench/desktop-session.sh"

export QG_TMP=$(mktemp -d)
xserver=""
source "$root/bench/busy-loops.sh"
trap 'stop_instance; end_fakeenv; stop_busy_loops' EXIT
source "$root/tests/support/fakeenv.sh"
# A second browser, so that a link no rule decides goes to the picker.
add_fake_browser otherbrowser "Other Browser"
start_xvfb 1280x1024 || { echo "Xvfb did not start"; exit 1; }

# Runs the command with the watcher ready and prints "NS WIDTH HEIGHT": the ns from
# the command's start until its first window was mapped, and that window's size.
measure_map() {
  local out="$QG_TMP/map.out" before mapped width height
  : >"$out"
  "$watch" 30 >"$out" &
  local watcher=$!
  wait_until grep -q ready "$out" || { echo "the watcher did not start on $DISPLAY" >&2; return 1; }
  before=$(date +%s%N)
  "$@" >/dev/null 2>>"$QG_TMP/errors.log" &
  local command=$!
  wait "$watcher" || { echo "no window was mapped" >&2; kill "$command" 2>/dev/null; return 1; }
  read -r mapped width height < <(tail -1 "$out")
  wait "$command" 2>/dev/null || true
  echo $(( mapped - before )) "$width" "$height"
}

# Each build starts from a home, data and settings folder of its own: what one build
# leaves there (its inbox, its start attempts, its settings, its caches) is not the
# other's to read.
for tag in build baseline; do
  cp -a "$QUILLGATE_HOME" "$QG_TMP/data-$tag"
  cp -a "$XDG_CONFIG_HOME" "$QG_TMP/config-$tag"
  cp -a "$HOME" "$QG_TMP/home-$tag"
done

session_ended() { ! ps -o pid= -s "$1" >/dev/null; }

# Times `quillgate URL` of the build in $1 with no instance running, in the folders
# named by $3; prints "NS WIDTH HEIGHT".
cold_start() {
  use_folders "$3"
  measure_map "$1/app/quillgate" "https://unruled.example.net/cold/$2"
}
use_folders() { export QUILLGATE_HOME="$QG_TMP/data-$1" XDG_CONFIG_HOME="$QG_TMP/config-$1" HOME="$QG_TMP/home-$1"; }

# Ends the round of the folders named by $1, before anything else is timed: the instance
# has ended and let go of its lock (one still ending would take the next round's link),
# and so has every program it started in its session (a desktop helper still running
# would take the next start's processor time). Runs in this shell, not in the one that
# timed the start, which ends once it has printed.
end_round() {
  (
    use_folders "$1"
    session=$(instance_pid)
    stop_instance
    [ -z "$session" ] || wait_until session_ended "$session"
    # The link was left in the picker: a later start would offer it again first.
    # Every round times a new link.
    rm -f "$QUILLGATE_HOME"/log.json* "$QUILLGATE_HOME"/inbox.json
  )
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
start_busy_loops

declare -a qg bw cw old
width=""
height=""
for i in $(seq 1 "$runs"); do
  if [ -n "$baseline" ]; then
    read -r ns w h < <(cold_start "$baseline" "$i" baseline)
    end_round baseline
    old+=("$ns")
  fi
  read -r ns w h < <(cold_start "$build" "$i" build)
  end_round build
  qg+=("$ns")
  width=$w height=$h
  read -r ns w h < <(measure_map "$bare" "$width" "$height")
  bw+=("$ns")
  read -r ns w h < <(measure_map "$bare" "$width" "$height" --content)
  cw+=("$ns")
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)$(busy_note)"
stop_busy_loops
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
mq=$(median "${qg[@]}")
mb=$(median "${bw[@]}")
mc=$(median "${cw[@]}")
mo=$([ -n "$baseline" ] && median "${old[@]}" || echo 0)
awk -v q="$mq" -v b="$mb" -v c="$mc" -v o="$mo" -v n="$runs" -v w="$width" -v h="$height" 'BEGIN {
  printf "runs: %d, window %dx%d\n", n, w, h
  if (o > 0)
    printf "baseline quillgate URL to picker mapped:      median %.2f ms, ratio %.2f (to the window with content: %.2f)\n",
           o / 1e6, o / b, o / c
  printf "quillgate URL (no instance) to picker mapped: median %.2f ms\n", q / 1e6
  printf "bare Qt window of the same size mapped:       median %.2f ms\n", b / 1e6
  printf "the same with a title, a field and an icon:   median %.2f ms\n", c / 1e6
  printf "ratio: %.2f (to the window with content: %.2f)\n", q / b, q / c }'
