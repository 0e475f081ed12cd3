#!/usr/bin/env bash
# Time from `quillgate URL` (handed to a running instance, a rule deciding) until the
# browser has started, against the reference: the same browser started with fork and exec
# by the same compiled driver (tests/tools/qg-launch-timer), which times every command the
# same way (the clock read just before its fork, the command's own output to /dev/null)
# and runs them in turns, round by round. The browser of the main figure is a compiled
# stand-in that notes the clock as it starts (tests/tools/qg-start-stamp); the figures of
# the shell-script fake browser of the script tests (whose start is the `date` it runs)
# are given too, beside `xdg-open URL` with that browser as the desktop's default. Also:
# the median time until `quillgate URL` itself returns (the running instance has
# acknowledged the link), and the time a link takes right after one that started a
# browser which stays up. Everything is measured twice, with the data folder on disk and
# on a tmpfs (/dev/shm), each with its own instance. Goals: <= 4x the reference on disk,
# <= 3x on tmpfs. The load average is printed before and after each. With QG_BENCH_BUSY=N,
# N processes spin on the processors meanwhile (bench/busy-loops.sh).
# Usage: [QG_BENCH_BUSY=N] bench/launch-bench.sh [BUILD_DIR] [RUNS] [DATA: both|disk|tmpfs]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
runs=${2:-30}
data=${3:-both}
quillgate="$build/app/quillgate"
stamp="$build/tests/tools/qg-start-stamp"
timer="$build/tests/tools/qg-launch-timer"
[ -x "$quillgate" ] || { echo "build the application first (scripts/run or cmake --build)"; exit 1; }
for program in "$stamp" "$timer"; do
  [ -x "$program" ] || { echo "build the project first: $program is missing"; exit 1; }
done
command -v xdg-open >/dev/null || { echo "xdg-open is missing (xdg-utils)"; exit 1; }

source "$root/bench/desktop-session.sh"

export QG_TMP=$(mktemp -d)
xserver=""
shm=""
source "$root/bench/busy-loops.sh"
cleanup() {
  set +e
  stop_busy_loops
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

# The rounds with the data folder at $2 (named $1 in the report).
phase() {
  local name=$1 folder=$2 goal=$3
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
    # Every figure from the same compiled driver, the commands taking turns round by round.
    local -a timer=("$timer" "$QG_TMP/calls" "$runs"
      -- bare "$QG_TMP/bin/stampbrowser" "https://stamp.example.org/bare/%d"
      -- qg "$quillgate" "https://stamp.example.org/bench/%d"
      -- sbare "$QG_TMP/bin/fakebrowser" "https://example.org/bare/%d"
      -- sqg "$quillgate" "https://example.org/bench/%d"
      -- xo xdg-open "https://example.org/xdg/%d"
      -- - "$quillgate" "https://stay.example.org/bench/%d"
      -- pair "$quillgate" "https://stamp.example.org/second/%d")
    local load_before
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)
    "${timer[@]}" >"$QG_TMP/times-$name" || { echo "the driver failed" >&2; exit 1; }
    awk -v name="$name" -v folder="$folder" -v n="$runs" -v goal="$goal" -v load="$load_before" \
      -v load2="$(cut -d' ' -f1-3 /proc/loadavg)" -v busy="$(busy_note)" '
      { start[$1] = $2; back[$1] = $3 }
      END {
        printf "data folder on %s (%s), %d rounds, medians, load %s -> %s%s:\n", name, folder, n, load, load2, busy
        printf "  quillgate URL -> compiled stand-in started: %.2f ms; reference, the stand-in fork+exec'"'"'d" \
               " by the same driver: %.2f ms; ratio %.2f (goal <= %s)\n", start["qg"] / 1e6, start["bare"] / 1e6,
               start["qg"] / start["bare"], goal
        printf "  quillgate URL returned (acknowledged): %.2f ms\n", back["qg"] / 1e6
        printf "  second of two links (the first starts a browser that stays up): %.2f ms, %.2fx a link alone\n",
               start["pair"] / 1e6, start["pair"] / start["qg"]
        printf "  shell-script browser (its start is its `date`): quillgate URL %.2f ms, bare %.2f ms, ratio %.2f;" \
               " xdg-open URL %.2f ms, quillgate URL / xdg-open %.2f\n", start["sqg"] / 1e6, start["sbare"] / 1e6,
               start["sqg"] / start["sbare"], start["xo"] / 1e6, start["sqg"] / start["xo"] }' "$QG_TMP/times-$name"
  )
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
start_busy_loops
if [ "$data" = both ] || [ "$data" = disk ]; then
  phase disk "$QUILLGATE_HOME" 4
fi
if [ "$data" = both ] || [ "$data" = tmpfs ]; then
  shm=$(mktemp -d /dev/shm/qg-launch-XXXXXX)
  phase tmpfs "$shm" 3
fi
