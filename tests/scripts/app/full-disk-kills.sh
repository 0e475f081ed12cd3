#!/usr/bin/env bash
# A full data folder, then a kill (SIGKILL): every acknowledged link opens once and has at
# most one log entry. The data folder is a small tmpfs of its own. In each round it is
# filled while the instance idles, leaving one page free (odd rounds: the first launch's
# inbox line takes it, and the note of its opening, the log and the next lines find no
# room) or none (even rounds: not even the inbox can keep a launch); then a burst of links
# comes, and the instance is killed 0, 50, 200 or 600 ms after the first launch was
# acknowledged (every fourth round: while it is held by a debugger right after it
# acknowledged the first launch, before routing it), and the space is freed. After the
# last round and one more start, every link whose launching process said it was taken
# has opened exactly once (or, killed between the note of a browser's start and its mark,
# is offered as one that may already be open), and no link has two entries in the log.
# FULL_DISK_ROUNDS sets the rounds (20 by default), FULL_DISK_BURST the links a round (4),
# FULL_DISK_SEED the moments within a burst. Needs a mount of its own (root, or a user
# namespace: unshare -r) and gdb.
# Time limit: 900 s
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
for tool in unshare mount gdb; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
# A mount namespace of our own, so that the tmpfs is seen by nobody else; without root, in
# a user namespace. Where neither is allowed the test cannot run.
if [ -z "${QG_PRIVATE_MOUNTS:-}" ]; then
  mine=(-m --propagation private)
  [ "$(id -u)" -eq 0 ] || mine=(-r "${mine[@]}")
  if ! unshare "${mine[@]}" -- true 2>/dev/null; then
    why="no mount namespace of its own can be made here (needs root or unprivileged user namespaces)"
    [ "${QG_REQUIRE_TOOLS:-}" = 1 ] && { echo "FAIL: $why"; exit 1; }
    echo "full-disk-kills: skipped ($why)"
    exit 0
  fi
  QG_PRIVATE_MOUNTS=1 exec unshare "${mine[@]}" -- bash "$0" "$@"
fi

export QG_TMP=$(mktemp -d)
mounted=""
cleanup() {
  set +e
  local pid
  for pid in $(instances); do kill -9 "$pid" 2>/dev/null; done
  for pid in "$QG_TMP"/held.*.pid; do [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null; done
  sleep 0.2
  [ -n "$mounted" ] && umount "$mounted"
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
source "$source_dir/tests/support/fakeenv.sh"
instances() { folder_instances; }
fail() { fail_with_instances "$@"; }

data=$QUILLGATE_HOME
mount -t tmpfs -o size=2m,mode=0700 tmpfs "$data" || fail "cannot mount a tmpfs at the data folder"
mounted=$data
add_held_browser full.example

rounds=${FULL_DISK_ROUNDS:-20}
burst=${FULL_DISK_BURST:-4}
RANDOM=${FULL_DISK_SEED:-75}
delays=(0 0.05 0.2 0.6)
# Fills the data folder, leaving `1` page or `0`.
fill() {
  [ "$1" = 1 ] && head -c 4096 /dev/zero >"$data/reserve"
  dd if=/dev/zero of="$data/filler" bs=4k 2>/dev/null || true
  rm -f "$data/reserve"
}

acked=()
refused=0
for round in $(seq 1 "$rounds"); do
  # The kills are this script's: every start reads the rules.
  rm -f "$data/starts.json"
  ensure_instance || fail "no instance runs in round $round"
  # What the start handed over again is taken care of, and the log written.
  wait_until inbox_empty || fail "the inbox was not emptied in round $round: $(cat "$data/inbox.json")"
  sleep 0.5
  pid=$(instances | head -1)
  held=$([ $((round % 4)) = 0 ] && echo 1 || echo 0)
  if [ "$held" = 1 ]; then
    rm -f "$QG_TMP/attached" "$QG_TMP/held" "$QG_TMP/go"
    gdb -p "$pid" -batch -nx -ex 'set pagination off' -ex 'break qg::Router::begin' \
      -ex "shell touch $QG_TMP/attached" -ex 'continue' \
      -ex "shell touch $QG_TMP/held; while [ ! -e $QG_TMP/go ]; do sleep 0.05; done" \
      >"$QG_TMP/gdb.$round.out" 2>&1 &
    gdb_pid=$!
    wait_until test -e "$QG_TMP/attached" || fail "the debugger did not attach in round $round"
  fi
  fill $((round % 2))
  launches=()
  for n in $(seq 1 "$burst"); do
    link="https://full.example/r$round/l$n"
    ( "$quillgate" "$link" >/dev/null 2>"$QG_TMP/launch.$round.$n.err"; echo $? >"$QG_TMP/launch.$round.$n.status" ) &
    launches+=($!)
    sleep "0.00$((RANDOM % 10))"
  done
  if [ "$held" = 1 ]; then
    # Held as it begins to route the first launch it acknowledged.
    wait_until test -e "$QG_TMP/held" || fail "the instance did not begin routing in round $round"
  else
    # The first acknowledgement (a launching process that ends), then the kill.
    wait -n "${launches[@]}" || true
    sleep "${delays[$((((round - 1) / 2) % ${#delays[@]}))]}"
  fi
  for pid in $(instances); do kill -9 "$pid"; done
  rm -f "$data/filler"
  if [ "$held" = 1 ]; then
    touch "$QG_TMP/go"
    wait "$gdb_pid" || true
  fi
  wait "${launches[@]}" 2>/dev/null || true
  for n in $(seq 1 "$burst"); do
    if [ "$(cat "$QG_TMP/launch.$round.$n.status")" = 0 ]; then
      acked+=("https://full.example/r$round/l$n")
    else
      refused=$((refused + 1))
      sed "s/^/  round $round, link $n: /" "$QG_TMP/launch.$round.$n.err"
    fi
  done
done

rm -f "$data/starts.json" "$data/filler"
ensure_instance || fail "no instance after the last round"
wait_until inbox_empty || fail "links stayed in the inbox: $(cat "$data/inbox.json")"
declare -A opens
count_opens() {
  opens=()
  local link n
  while read -r n link; do opens[$link]=$n; done < <(cat "$QG_TMP"/calls/*.args 2>/dev/null | sort | uniq -c)
}
all_opened() {
  count_opens
  local link
  for link in "${acked[@]}"; do [ "${opens[$link]:-0}" -ge 1 ] || return 1; done
}
wait_until all_opened || true
held_ended() { ! compgen -G "$QG_TMP/held.*.pid" >/dev/null; }
wait_until held_ended || true
# The log holds every change once the instance has ended.
for pid in $(instances); do kill "$pid"; wait_until ended "$pid" || true; done

maybe_open=$(asked_links)
declare -A entries
while read -r n link; do entries[$link]=$n; done < <(log_entries | awk '{print $1}' | sort | uniq -c)
twice=0 lost=0 asked=0 logged_twice=0 unlogged=0
count_opens
for link in "${acked[@]}"; do
  count=${opens[$link]:-0}
  if [ "$count" -eq 0 ] && grep -qxF -- "$link" <<<"$maybe_open"; then
    asked=$((asked + 1))
  elif [ "$count" -eq 0 ]; then
    lost=$((lost + 1))
    echo "lost: $link ($(log_entries | awk -v link="$link" '$1 == link {$1 = ""; print}'))"
  fi
  if [ "$count" -gt 1 ]; then twice=$((twice + 1)); echo "opened $count times: $link"; fi
  [ "${entries[$link]:-0}" -eq 0 ] && unlogged=$((unlogged + 1))
done
for link in "${!entries[@]}"; do
  if [ "${entries[$link]}" -gt 1 ]; then logged_twice=$((logged_twice + 1)); echo "${entries[$link]} log entries: $link"; fi
done
echo "rounds $rounds, instances started by the script $instances_started; acknowledged ${#acked[@]}," \
     "not acknowledged $refused; opened twice $twice, lost $lost, offered as may already be open $asked;" \
     "links with two log entries $logged_twice, acknowledged links not in the log $unlogged"
[ "${#acked[@]}" -gt 0 ] || fail "no launch was acknowledged"
[ "$twice" -eq 0 ] || fail "$twice acknowledged links opened more than once"
[ "$lost" -eq 0 ] || fail "$lost acknowledged links never opened"
[ "$logged_twice" -eq 0 ] || fail "$logged_twice links have more than one log entry"
echo "full-disk-kills: passed"
