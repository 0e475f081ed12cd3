#!/usr/bin/env bash
# Exact-host rules against the Node reference, side by side: each round runs the
# reference script (bench/exact-host-reference.js: the link parsed with the WHATWG URL
# parser, its host looked up among 1,000 rule hosts) and then BM_ExactHostRulesStageWithParse
# of each build given (the link parsed, then the rules stage over 1,000 exact-host rules),
# so a busy machine weighs on all of them alike. Prints each round's medians (µs per
# link, wall clock as the script measures it) and, at the end, the median of each
# build's per-round ratio to the reference, with the load.
# Usage: bench/exact-host-reference.sh BUILD [BUILD...] [-- ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=()
rounds=7
while [ $# -gt 0 ]; do
  case $1 in
    --) rounds=$2; shift 2 ;;
    *) builds+=("$1"); shift ;;
  esac
done
[ ${#builds[@]} -gt 0 ] || { echo "usage: $0 BUILD [BUILD...] [-- ROUNDS]"; exit 2; }
for build in "${builds[@]}"; do
  [ -x "$build/bench/bench-RuleEvaluationBench" ] || { echo "no bench-RuleEvaluationBench in $build/bench"; exit 1; }
done

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

declare -A ratios
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  reference=$(node "$root/bench/exact-host-reference.js" | sed -E 's/.*median ([0-9.]+) us.*/\1/')
  line="round $round: reference $reference us"
  for i in "${!builds[@]}"; do
    ours=$("${builds[$i]}/bench/bench-RuleEvaluationBench" --benchmark_filter='BM_ExactHostRulesStageWithParse' \
      --benchmark_format=csv 2>/dev/null | awk -F, '/_median"/ {print $3}')
    line+=", build $((i + 1)) $ours us"
    ratios[$i]+="$(awk -v a="$ours" -v b="$reference" 'BEGIN {print a / b}') "
  done
  echo "$line"
done
for i in "${!builds[@]}"; do
  echo "build $((i + 1)) (${builds[$i]}): median ratio to the reference $(tr ' ' '\n' <<<"${ratios[$i]}" | grep . | median)"
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
