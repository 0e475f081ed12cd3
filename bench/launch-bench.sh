#!/usr/bin/env bash
# Time from `quillgate URL` (handed to a running instance) until the browser has
# started, side by side with `xdg-open URL` with the same fake browser as the
# desktop's default. Prints both medians and their ratio, and the median time
# until `quillgate URL` itself returns (the running instance has acknowledged the link),
# the time a link takes right after one that started a browser which stays up, and
# the bare start of the fake browser as the floor.
# Usage: bench/launch-bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
runs=${2:-30}
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "build the application first (scripts/run or cmake --build)"; exit 1; }
command -v xdg-open >/dev/null || { echo "xdg-open is missing (xdg-utils)"; exit 1; }

source "$root/bench/desktop-session.sh"

export QG_TMP=$(mktemp -d)
first=""
xserver=""
cleanup() {
  set +e
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
source "$root/tests/support/fakeenv.sh"
xdg-mime default fakebrowser.desktop x-scheme-handler/https
# A browser that stays up past the launch's early-exit watch, for links on stay.example.org.
add_fake_browser staybrowser "Staying Browser"
echo 'exec sleep 3' >>"$QG_TMP/bin/staybrowser"
python3 - "$QUILLGATE_HOME/rules.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
doc["rules"].insert(0, {"action": {"open": {"browser": "staybrowser"}}, "enabled": True,
                        "id": "5B0C3D1E-2F4A-4B6C-8D9E-0A1B2C3D4E5F", "match": {"host": "stay.example.org"},
                        "name": "Stay in the staying browser"})
json.dump(doc, open(sys.argv[1], "w"))
PY

# Both run on a display, as on a desktop: xdg-open only asks the desktop's
# handler when there is one, and QuillGate then reads windows over X11.
start_xvfb || { echo "Xvfb did not start"; exit 1; }

"$quillgate" >"$QG_TMP/app.log" 2>&1 &
first=$!
wait_until listening || { echo "QuillGate did not start"; exit 1; }

# One timed start: runs the command, waits for the fake browser's start, prints
# the ns until the start and the ns until the command returned.
measure() {
  local before count started returned
  count=$(call_count)
  before=$(date +%s%N)
  "$@" >/dev/null 2>&1
  returned=$(date +%s%N)
  wait_for_calls $((count + 1)) || { echo "no start" >&2; return 1; }
  started=$(cat "$(ls -t "$QG_TMP"/calls/*.time | head -1)")
  echo $(( started - before )) $(( returned - before ))
}

# Two links back to back: the first starts a browser that stays up, the second goes to
# the fake browser. Prints the ns from sending the second until its browser started.
measure_pair() {
  local count before started
  count=$(call_count)
  "$quillgate" "https://stay.example.org/bench/$1" >/dev/null 2>&1
  before=$(date +%s%N)
  "$quillgate" "https://example.org/second/$1" >/dev/null 2>&1
  wait_for_calls $((count + 2)) || { echo "no start" >&2; return 1; }
  started=$(cat "$(ls -t "$QG_TMP"/calls/*.fakebrowser.time | head -1)")
  echo $(( started - before ))
}

declare -a qg xo ack pair bare
for i in $(seq 1 "$runs"); do
  read -r start back < <(measure "$QG_TMP/bin/fakebrowser" "https://example.org/bare/$i")
  bare+=("$start")
  read -r start back < <(measure "$quillgate" "https://example.org/bench/$i")
  qg+=("$start")
  ack+=("$back")
  read -r start back < <(measure xdg-open "https://example.org/bench/$i")
  xo+=("$start")
  read -r start < <(measure_pair "$i")
  pair+=("$start")
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
mq=$(median "${qg[@]}")
mx=$(median "${xo[@]}")
ma=$(median "${ack[@]}")
mp=$(median "${pair[@]}")
mb=$(median "${bare[@]}")
awk -v q="$mq" -v x="$mx" -v a="$ma" -v p="$mp" -v b="$mb" -v n="$runs" 'BEGIN {
  printf "runs: %d\nquillgate URL (forwarded): median %.2f ms\nxdg-open URL:              median %.2f ms\nratio: %.2f\n",
         n, q / 1e6, x / 1e6, q / x
  printf "fake browser started alone:  median %.2f ms (quillgate URL: %.2fx)\n", b / 1e6, q / b
  printf "quillgate URL returned (acknowledged): median %.2f ms\n", a / 1e6
  printf "second of two links (the first starts a browser that stays up): median %.2f ms, %.2fx a link alone\n",
         p / 1e6, p / q }'
