# Sourced by the bench scripts: with QG_BENCH_BUSY=N, start_busy_loops has N processes
# spin on the processors (N at least the number of cores: every core busy) until
# stop_busy_loops, at the nice level of the timed programs and each in a session of its
# own, as another program's work would be: with the scheduler's autogroups, spinners in
# the script's session would take their time from the script's own programs alone.
busy_loops=()
start_busy_loops() {
  local _
  for _ in $(seq 1 "${QG_BENCH_BUSY:-0}"); do
    setsid sh -c 'while :; do :; done' &
    busy_loops+=($!)
  done
  [ ${#busy_loops[@]} -eq 0 ] || sleep 1  # the spinners have taken the processors
}
stop_busy_loops() {
  [ ${#busy_loops[@]} -eq 0 ] && return 0
  kill "${busy_loops[@]}" 2>/dev/null
  wait "${busy_loops[@]}" 2>/dev/null || true
  busy_loops=()
}
# What the load line says of them.
busy_note() { [ -z "${QG_BENCH_BUSY:-}" ] || echo " (with $QG_BENCH_BUSY spinning processes)"; }
