#!/usr/bin/env bash
# Time from `quillgate URL` (handed to a running instance, a rule deciding) until the
# browser has started, against the floor of a bare fork and exec of the same browser by
# this script. The browser of the main figure is a compiled stand-in that notes the
# clock as it starts (tests/tools/qg-start-stamp); the figures of the shell-script fake
# browser of the script tests (whose start is the `date` it runs) are given too, beside
# `xdg-open URL` with that browser as the desktop's default. Also: the median time until
# `quillgate URL` itself returns (the running instance has acknowledged the link), and the
# time a link takes right after one that started a browser which stays up. Everything is
# measured twice, with the data folder on disk and on a tmpfs (/dev/shm), each with its
# own instance; within each, the programs take turns round by round.
# Usage: bench/launch-bench.sh [BUILD_DIR] [RUNS] [DATA: both|disk|tmpfs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
runs=${2:-30}
data=${3:-both}
quillgate="$build/app/quillgate"
stamp="$build/tests/tools/qg-start-stamp"
[ -x "$quillgate" ] || { echo "build the application first (scripts/run or cmake --build)"; exit 1; }
[ -x "$stamp" ] || { echo "build the project first: $stamp is missing"; exit 1; }
command -v xdg-open >/dev/null || { echo "xdg-open is missing (xdg-utils)"; exit 1; }

source "$root/bench/desktop-session.sh"

export QG_TMP=$(mktemp -d)
xserver=""
shm=""
cleanup() {
  set +e
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
  rm -rf "$QG_TMP" ${shm:+"$shm"}
}
trap cleanup EXIT
source "$root/tests/support/fakeenv.sh"
xdg-mime default fakebrowser.desktop x-scheme-handler/https
# A browser that stays up past the launch's early-exit watch, for links on stay.example.org.
add_fake_browser staybrowser "Staying Browser"
echo 'exec sleep 3' >>"$QG_TMP/bin/staybrowser"
# The compiled stand-in, for links on stamp.example.org.
cp "$stamp" "$QG_TMP/bin/stampbrowser"
add_browser_entry stampbrowser "Stamp Browser"
python3 - "$QUILLGATE_HOME/rules.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
doc["rules"].insert(0, {"action": {"open": {"browser": "staybrowser"}}, "enabled": True,
                        "id": "5B0C3D1E-2F4A-4B6C-8D9E-0A1B2C3D4E5F", "match": {"host": "stay.example.org"},
                        "name": "Stay in the staying browser"})
doc["rules"].insert(0, {"action": {"open": {"browser": "stampbrowser"}}, "enabled": True,
                        "id": "6C1D4E2F-3A5B-4C7D-9E0F-1A2B3C4D5E6F", "match": {"host": "stamp.example.org"},
                        "name": "Open in the stand-in"})
json.dump(doc, open(sys.argv[1], "w"))
PY

# Both run on a display, as on a desktop: xdg-open only asks the desktop's
# handler when there is one, and QuillGate then reads windows over X11.
start_xvfb || { echo "Xvfb did not start"; exit 1; }

# The clock in nanoseconds, read without starting a program.
now_ns() { local t=$EPOCHREALTIME; echo "${t/./}000"; }

# One timed start: runs the command, waits for a browser's start, prints the ns until
# the start and the ns until the command returned.
measure() {
  local before count started returned
  count=$(call_count)
  before=$(now_ns)
  "$@" >/dev/null 2>&1
  returned=$(now_ns)
  wait_for_calls $((count + 1)) || { echo "no start" >&2; return 1; }
  started=$(cat "$(ls -t "$QG_TMP"/calls/*.time | head -1)")
  echo $(( started - before )) $(( returned - before ))
}

# Two links back to back: the first starts a browser that stays up, the second goes to
# the stand-in. Prints the ns from sending the second until its browser started.
measure_pair() {
  local count before started
  count=$(call_count)
  "$quillgate" "https://stay.example.org/bench/$1" >/dev/null 2>&1
  before=$(now_ns)
  "$quillgate" "https://stamp.example.org/second/$1" >/dev/null 2>&1
  wait_for_calls $((count + 2)) || { echo "no start" >&2; return 1; }
  started=$(cat "$(ls -t "$QG_TMP"/calls/*.stampbrowser.time | head -1)")
  echo $(( started - before ))
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# The rounds with the data folder at $2 (named $1 in the report).
phase() {
  local name=$1 folder=$2
  if [ "$folder" != "$QUILLGATE_HOME" ]; then
    cp -a "$QUILLGATE_HOME/." "$folder/"
  fi
  (
    export QUILLGATE_HOME=$folder
    "$quillgate" >"$QG_TMP/app-$name.log" 2>&1 &
    local instance=$!
    trap 'kill "$instance" 2>/dev/null; wait "$instance" 2>/dev/null' EXIT
    wait_until listening || { echo "QuillGate did not start" >&2; exit 1; }
    # A first link of each kind, so that no figure pays for a first time.
    local warm
    warm=$(call_count)
    "$quillgate" "https://stamp.example.org/warm" && "$quillgate" "https://example.org/warm"
    wait_for_calls $((warm + 2)) || { echo "the first links started no browser" >&2; exit 1; }
    local -a qg bare ack sqg sbare xo pair
    local i start back
    for i in $(seq 1 "$runs"); do
      read -r start back < <(measure "$QG_TMP/bin/stampbrowser" "https://stamp.example.org/bare/$i")
      bare+=("$start")
      read -r start back < <(measure "$quillgate" "https://stamp.example.org/bench/$i")
      qg+=("$start")
      ack+=("$back")
      read -r start back < <(measure "$QG_TMP/bin/fakebrowser" "https://example.org/bare/$i")
      sbare+=("$start")
      read -r start back < <(measure "$quillgate" "https://example.org/bench/$i")
      sqg+=("$start")
      read -r start back < <(measure xdg-open "https://example.org/bench/$i")
      xo+=("$start")
      read -r start < <(measure_pair "$i")
      pair+=("$start")
    done
    awk -v name="$name" -v folder="$folder" -v n="$runs" -v q="$(median "${qg[@]}")" -v b="$(median "${bare[@]}")" \
      -v a="$(median "${ack[@]}")" -v sq="$(median "${sqg[@]}")" -v sb="$(median "${sbare[@]}")" \
      -v x="$(median "${xo[@]}")" -v p="$(median "${pair[@]}")" 'BEGIN {
      printf "data folder on %s (%s), %d rounds, medians:\n", name, folder, n
      printf "  quillgate URL -> compiled stand-in started: %.2f ms; its bare fork+exec: %.2f ms; ratio %.2f\n",
             q / 1e6, b / 1e6, q / b
      printf "  quillgate URL returned (acknowledged): %.2f ms\n", a / 1e6
      printf "  second of two links (the first starts a browser that stays up): %.2f ms, %.2fx a link alone\n",
             p / 1e6, p / q
      printf "  shell-script browser (its start is its `date`): quillgate URL %.2f ms, bare %.2f ms, ratio %.2f;" \
             " xdg-open URL %.2f ms, quillgate URL / xdg-open %.2f\n", sq / 1e6, sb / 1e6, sq / sb, x / 1e6, sq / x }'
  )
}

echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "$data" = both ] || [ "$data" = disk ]; then
  phase disk "$QUILLGATE_HOME"
fi
if [ "$data" = both ] || [ "$data" = tmpfs ]; then
  shm=$(mktemp -d /dev/shm/qg-launch-XXXXXX)
  phase tmpfs "$shm"
fi
