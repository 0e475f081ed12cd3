#!/usr/bin/env bash
# The instance's CPU (all its threads, to the nanosecond: its process CPU clock) per link
# handed to it by `quillgate URL` and sent to a stand-in browser without a question, and
# its system calls per link, by name (every call of its threads as strace writes them, the
# browsers it starts left out; in a second pass, as tracing slows every call). The
# reference, measured in the same rounds, is the floor: tests/tools/qg-link-floor of the
# first build, one thread making only the system calls the instance must make for a link
# (the hand-off, the same reads of the sender in /proc, the inbox's synced line, the notes
# of the opening, the browser's start and end, the log rewritten and synced as the
# instance's writer does it, and on an X server the same requests for the click's modifier
# keys and the active window's process); its system calls are counted the same way.
# Everything is measured on Qt's offscreen platform and on an X server (Xvfb), each build
# and the floor taking turns round by round; CPU figures are the rounds' medians, each
# build's printed beside the floor's and as a ratio to it (goal: <= 2x), with the load.
# With QG_BENCH_BUSY=N, N processes spin on the processors meanwhile
# (bench/busy-loops.sh).
# Usage: [QG_BENCH_BUSY=N] [QG_BENCH_SCREENS="offscreen xvfb"] bench/link-cpu-bench.sh [LINKS] [ROUNDS] BUILD_DIR [BUILD_DIR...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
links=100
rounds=3
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then links=$1; shift; fi
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then rounds=$1; shift; fi
[ $# -gt 0 ] || set -- "$root/build/default"
command -v strace >/dev/null || { echo "strace is missing"; exit 1; }
screens=${QG_BENCH_SCREENS:-offscreen xvfb}
case " $screens " in *" xvfb "*) command -v Xvfb >/dev/null || { echo "Xvfb is missing (xvfb)"; exit 1; } ;; esac

# The calls of the instance's threads in an strace -f trace (the processes it starts
# left out), per link: the total, then the most frequent by name.
per_link() {
  python3 - "$@" <<'PY'
import collections, re, sys
trace, links, ours = sys.argv[1], int(sys.argv[2]), {int(t) for t in sys.argv[3:]}
counts = collections.Counter()
cloning = set()  # threads of ours inside a clone that makes a thread
for line in open(trace):
    pid, _, rest = line.strip().partition(" ")
    if not pid.isdigit():
        continue
    pid, rest = int(pid), rest.strip()
    resumed = re.match(r"<\.\.\. (\w+) resumed>", rest)
    if resumed:
        done = re.search(r"= (\d+)$", rest)
        if pid in cloning and done:
            ours.add(int(done.group(1)))
        cloning.discard(pid)
        continue
    call = re.match(r"(\w+)\(", rest)
    if not call or pid not in ours:
        continue
    counts[call.group(1)] += 1
    if call.group(1) in ("clone", "clone3") and "CLONE_THREAD" in rest:
        done = re.search(r"= (\d+)$", rest)
        if done:
            ours.add(int(done.group(1)))
        else:
            cloning.add(pid)
print(f"{sum(counts.values()) / links:.1f}")
for name, n in counts.most_common(12):
    print(f"  {name:<16} {n / links:7.2f}")
PY
}

# The CPU the process $1 has spent so far, in nanoseconds: its process CPU clock (the
# kernel's clock id for a process is ~PID << 3 | 2, as clock_getcpuclockid makes it), which
# sums the exact run time of all its threads, those that have ended included; a thread
# that starts or ends within a round counts with what it ran within it.
cpu_ns() { python3 -c 'import sys, time; print(time.clock_gettime_ns(((~int(sys.argv[1])) << 3) | 2))' "$1"; }

# One instance of the build in $1 on the screen $3 (offscreen or xvfb), or with $4 = floor
# the floor in its place; with $2 = trace, its system calls per link (per_link), else its
# CPU milliseconds per link.
measure() (
  local quillgate="$1/app/quillgate" mode=$2 screen=$3 floor=${4:-}
  [ -x "$quillgate" ] || { echo "no $quillgate" >&2; exit 1; }
  export QG_TMP=$(mktemp -d)
  instance="" tracer="" xserver=""
  cleanup() {
    set +e
    [ -n "$tracer" ] && kill -INT "$tracer" 2>/dev/null && wait "$tracer" 2>/dev/null
    [ -n "$instance" ] && kill "$instance" 2>/dev/null && wait "$instance" 2>/dev/null
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
    rm -rf "$QG_TMP"
  }
  trap cleanup EXIT
  source "$root/tests/support/fakeenv.sh"
  if [ "$screen" = xvfb ]; then
    start_xvfb || { echo "Xvfb did not start" >&2; exit 1; }
  fi
  start_warm_instance || { echo "QuillGate did not start" >&2; exit 1; }
  if [ -n "$floor" ]; then
    # The floor takes the instance's place on its socket, the warm link's call kept.
    local socket
    socket=$(compgen -G "$XDG_RUNTIME_DIR/quillgate/instance-*.sock")
    stop_instance
    wait "$instance" 2>/dev/null || true
    "$1/tests/tools/qg-link-floor" "$socket" "$(data_folder)" "$QG_TMP/bin/fakebrowser" &
    instance=$!
    wait_until test -S "$socket" || { echo "the floor did not start" >&2; exit 1; }
  fi
  local threads
  threads=$(ls "/proc/$instance/task")
  if [ "$mode" = trace ]; then
    sleep 0.5  # the warm link's log write is done
    strace -f -qq -o "$QG_TMP/calls.txt" -p "$(echo $threads | tr ' ' ,)" 2>/dev/null &
    tracer=$!
    sleep 1
  fi
  local t0
  t0=$(cpu_ns "$instance")
  for i in $(seq 1 "$links"); do
    "$quillgate" "https://example.org/link/$i" >/dev/null
    wait_for_calls $((i + 1))
  done
  sleep 1  # the log's write behind
  if [ "$mode" = trace ]; then
    kill -INT "$tracer" && wait "$tracer" 2>/dev/null || true
    tracer=""
    # shellcheck disable=SC2086
    per_link "$QG_TMP/calls.txt" "$links" $threads
  else
    awk -v t="$(($(cpu_ns "$instance") - t0))" -v n="$links" 'BEGIN { printf "%.3f\n", t / 1e6 / n }'
  fi
)

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
declare -A figures
source "$root/bench/busy-loops.sh"
trap stop_busy_loops EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
start_busy_loops
for round in $(seq 1 "$rounds"); do
  for screen in $screens; do
    for build in "$@"; do
      figure=$(measure "$build" cpu "$screen")
      echo "round $round, $screen, $build: $figure ms CPU a link" >&2
      figures[$screen.$build]+="$figure "
    done
    figure=$(measure "$1" cpu "$screen" floor)
    echo "round $round, $screen, floor: $figure ms CPU a link" >&2
    figures[$screen.floor]+="$figure "
  done
done
echo "$links links a round, $rounds rounds (medians), load after: $(cut -d' ' -f1-3 /proc/loadavg)$(busy_note)"
for screen in $screens; do
  # shellcheck disable=SC2086
  floor=$(median ${figures[$screen.floor]})
  echo "$screen: reference, the floor (tests/tools/qg-link-floor, one thread): $floor ms CPU a link;" \
    "system calls a link: $(measure "$1" trace "$screen" floor)"
  for build in "$@"; do
    # shellcheck disable=SC2086
    cpu=$(median ${figures[$screen.$build]})
    printf '%s: %s: %s ms instance CPU a link, %s the floor (goal <= 2); system calls a link: %s\n' "$screen" \
      "$build" "$cpu" "$(awk -v a="$cpu" -v b="$floor" 'BEGIN { printf "%.2fx", a / b }')" \
      "$(measure "$build" trace "$screen")"
  done
done
