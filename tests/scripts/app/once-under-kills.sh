#!/usr/bin/env bash
# Each acknowledged link opens once, however the instance ends: bursts of `quillgate URL`
# while the instance is killed (SIGKILL) or asked to stop (SIGTERM, SIGINT, SIGHUP) at
# a random moment, with a stand-in browser that records its arguments and stays up 2 s
# as a real one does while it starts. After the last round and one more start, every
# link whose launching process said it was taken has opened exactly once (or, killed
# between the note of a browser's start and its mark, is offered as one that may already
# be open), and no temporary file of an interrupted write is left in the data folder.
# ONCE_KILLS / ONCE_STOPS set the rounds (30 and 10 of each stop signal by default),
# ONCE_BURST the links a round, ONCE_SEED the random moments; the figures are printed
# either way, and no link may have two entries in the log. ONCE_DISTURB names what else
# befalls the instance, comma-separated: "lock" puts something else at instance.lock
# between rounds (a named pipe, a folder, a symbolic link elsewhere or to itself);
# "read-only" makes the data folder immutable for a moment during some bursts (needs
# chattr +i); "note" puts something else at the log's note of openings during some bursts
# (a named pipe with a reader, a folder, a symbolic link to a file of the user's, or to
# itself), which stays for the next start; "full" fills the data folder during some bursts
# (to its last page or none; it is a tmpfs of its own, which needs root or a user
# namespace) and frees it after the kill. ONCE_DISTURB=1 is "lock,read-only", "all" all four.
# Time limit: 1800 s
set -euo pipefail
disturb=${ONCE_DISTURB:-0}
case $disturb in
  0) disturb="" ;;
  1) disturb="lock,read-only" ;;
  all) disturb="lock,read-only,note,full" ;;
esac
disturbs() { [[ ",$disturb," == *",$1,"* ]]; }
# A full data folder is a tmpfs of its own, in a mount namespace of its own.
if disturbs full && [ -z "${QG_PRIVATE_MOUNTS:-}" ]; then
  mine=(-m --propagation private)
  [ "$(id -u)" -eq 0 ] || mine=(-r "${mine[@]}")
  if unshare "${mine[@]}" -- true 2>/dev/null; then
    QG_PRIVATE_MOUNTS=1 exec unshare "${mine[@]}" -- bash "$0" "$@"
  fi
  echo "no mount namespace of its own can be made here (needs root or user namespaces): the data folder is never full"
  disturb=${disturb//full/}
fi

source "$2/tests/support/script-start.sh" "$@"
mounted=""
reader=""
cleanup() {
  set +e
  local pid
  pid=$(instance_pid)
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  for pid in "$QG_TMP"/held.*.pid; do [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null; done
  [ -n "$reader" ] && kill "$reader" 2>/dev/null
  [ -n "${QUILLGATE_HOME:-}" ] && read_only rw
  if [ -n "$mounted" ]; then
    for pid in $(pgrep -f "$build/app/quillgate" 2>/dev/null); do
      tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "QG_TMP=$QG_TMP" && kill -9 "$pid"
    done
    sleep 0.2
    umount "$mounted"
  fi
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
if disturbs full; then
  mount -t tmpfs -o size=32m,mode=0700 tmpfs "$QUILLGATE_HOME" || { echo "FAIL: cannot mount a tmpfs"; exit 1; }
  mounted=$QUILLGATE_HOME
fi
fail() { fail_with_instances "$@"; }

add_held_browser once.example

kills=${ONCE_KILLS:-30}
stops=${ONCE_STOPS:-10}
burst=${ONCE_BURST:-6}
RANDOM=${ONCE_SEED:-44}
if disturbs read-only && ! { read_only ro && read_only rw; }; then
  echo "the data folder cannot be made immutable here: no read-only spells"
  disturb=${disturb//read-only/}
fi
swaps=0 spells=0 note_swaps=0 full_spells=0
# A file of the user's that a symbolic link at the note leads to: never written.
users_file=$QG_TMP/home/notes.txt
printf 'my own notes\n' >"$users_file"
note=$QUILLGATE_HOME/log.json.opening
swap_note() {
  local put=$QG_TMP/put pipe try
  rm -rf "$put"
  case $((RANDOM % 4)) in
    0)
      mkfifo "$put"
      exec {pipe}<>"$put"
      cat <&$pipe >/dev/null &
      reader=$!
      exec {pipe}>&-
      ;;
    1) mkdir -p "$put/inside" ;;
    2) ln -s "$users_file" "$put" ;;
    3) ln -s log.json.opening "$put" ;;
  esac
  for try in 1 2 3 4 5 6 7 8 9 10; do
    mv -Tf "$put" "$note" 2>/dev/null && { note_swaps=$((note_swaps + 1)); return 0; }
    rm -rf "$note"
  done
  return 0
}
# Fills the data folder, to its last page or none.
fill() {
  [ $((RANDOM % 2)) = 1 ] && head -c 4096 /dev/zero >"$QUILLGATE_HOME/reserve"
  dd if=/dev/zero of="$QUILLGATE_HOME/filler" bs=4k 2>/dev/null || true
  rm -f "$QUILLGATE_HOME/reserve"
  full_spells=$((full_spells + 1))
}
# A launch of the last burst may start an instance meanwhile, which takes the lock
# again: then the swap is not counted.
swap_lock() {
  local lock="$QUILLGATE_HOME/instance.lock"
  rm -rf "$lock"
  case $((RANDOM % 4)) in
    0) mkfifo "$lock" ;;
    1) mkdir -p "$lock/inside" ;;
    2) ln -s "$QG_TMP/elsewhere" "$lock" ;;
    3) ln -s instance.lock "$lock" ;;
  esac 2>/dev/null && swaps=$((swaps + 1))
  return 0
}
signals=()
for ((i = 0; i < kills; i++)); do signals+=(KILL); done
for ((i = 0; i < stops; i++)); do signals+=(TERM INT HUP); done
# Shuffled, so every kind meets the instance in every state.
for ((i = ${#signals[@]} - 1; i > 0; i--)); do
  j=$((RANDOM % (i + 1)))
  t=${signals[i]}; signals[i]=${signals[j]}; signals[j]=$t
done

# The programs are started as from a desktop: a job of this script would ignore SIGINT.
start="env --default-signal=INT,HUP,TERM $quillgate"
# The lock names the last instance; once it has ended its number may be another process's.
alive() {
  local pid; pid=$(instance_pid)
  [ -n "$pid" ] && ! ended "$pid" && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = quillgate-gui ]
}
# An instance runs: the one a launch of the last round started, or a new one.
instances=0
ensure_instance() {
  alive && return 0
  instances=$((instances + 1))
  # Not a job of this shell, which would report each kill.
  ( $start --foreground >"$QG_TMP/instance.$instances.out" 2>"$QG_TMP/instance.$instances.err" & )
  wait_until alive
}

acked=()
refused=0
round=0
for signal in "${signals[@]}"; do
  round=$((round + 1))
  # The kills of starts are this script's, not the rules': every start reads them (two
  # starts in a row that end early would go without them, and links to the picker).
  rm -f "$QUILLGATE_HOME/starts.json"
  ensure_instance || fail "no instance runs in round $round"
  target=$(instance_pid)
  full=0
  disturbs full && [ $((round % 4)) = 2 ] && { fill; full=1; }
  launches=()
  for ((n = 0; n < burst; n++)); do
    link="https://once.example/r$round/l$n"
    ( $start "$link" >/dev/null 2>"$QG_TMP/launch.$round.$n.err"; echo $? >"$QG_TMP/launch.$round.$n.status" ) &
    launches+=($!)
    # The launches of a burst come a few milliseconds apart.
    sleep "0.00$((RANDOM % 10))"
  done
  disturbs note && [ $((round % 5)) = 1 ] && swap_note
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  if disturbs read-only && [ $((round % 4)) = 0 ]; then
    read_only ro || true
    sleep "0.$(printf '%03d' $((RANDOM % 500)))"
    read_only rw
    spells=$((spells + 1))
    sleep "0.$(printf '%03d' $((RANDOM % 200)))"
  fi
  kill -s "$signal" "$target" 2>/dev/null || true
  [ "$full" = 1 ] && rm -f "$QUILLGATE_HOME/filler"
  wait "${launches[@]}" 2>/dev/null || true
  if [ -n "$reader" ]; then kill "$reader" 2>/dev/null || true; wait "$reader" 2>/dev/null || true; reader=""; fi
  for ((n = 0; n < burst; n++)); do
    if [ "$(cat "$QG_TMP/launch.$round.$n.status")" = 0 ]; then
      acked+=("https://once.example/r$round/l$n")
    else
      refused=$((refused + 1))
    fi
  done
  wait_until ended "$target" || fail "the instance did not end after SIG$signal in round $round"
  disturbs lock && [ $((round % 3)) = 0 ] && swap_lock
done

# One more start hands over what the last instances kept.
rm -f "$QUILLGATE_HOME/starts.json" "$QUILLGATE_HOME/filler"
ensure_instance || fail "no instance after the last round"
wait_until inbox_empty || fail "links stayed in the inbox: $(cat "$QUILLGATE_HOME/inbox.json")"
# How often each link opened, counted in one pass over the browser's records: asking
# for each link apart reads every record again, too slow for thousands.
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
# Links the last instances were opening are not opened late.
held_ended() { ! compgen -G "$QG_TMP/held.*.pid" >/dev/null; }
wait_until held_ended || true

# A kill between the note that a browser is being started and the mark that it started
# leaves it unknown whether the browser got the link: such a link is offered in the picker
# as one that may already be open, and is counted apart from the lost ones (so is one
# whose notes were lost with a note swapped out).
# The log holds every change once the instance has stopped.
pid=$(instance_pid)
[ -n "$pid" ] && kill "$pid" && wait_until ended "$pid"
maybe_open=$(asked_links)
declare -A entries
while read -r n link; do entries[$link]=$n; done < <(log_entries | awk '{print $1}' | sort | uniq -c)
logged_twice=0
for link in "${!entries[@]}"; do
  if [ "${entries[$link]}" -gt 1 ]; then logged_twice=$((logged_twice + 1)); echo "${entries[$link]} log entries: $link"; fi
done
twice=0
lost=0
asked=0
count_opens
for link in "${acked[@]}"; do
  count=${opens[$link]:-0}
  if [ "$count" -eq 0 ] && grep -qxF -- "$link" <<<"$maybe_open"; then
    asked=$((asked + 1))
    echo "offered as may already be open: $link"
  elif [ "$count" -eq 0 ]; then
    lost=$((lost + 1))
    echo "lost: $link"
  fi
  if [ "$count" -gt 1 ]; then twice=$((twice + 1)); echo "opened $count times: $link"; fi
done
leftovers=$(find "$QUILLGATE_HOME" -maxdepth 2 -name '.*.??????' -type f | wc -l)
changed=0
cmp -s "$users_file" <(printf 'my own notes\n') || changed=1
echo "rounds ${#signals[@]} (SIGKILL $kills, SIGTERM/SIGINT/SIGHUP $stops each), instances started by the script" \
     "$instances; acknowledged ${#acked[@]}, not acknowledged $refused; opened twice $twice, lost $lost," \
     "offered as may already be open $asked; links with two log entries $logged_twice; lock swaps $swaps," \
     "read-only spells $spells, note swaps $note_swaps, full-disk spells $full_spells;" \
     "temporary files left $leftovers"
[ "${#acked[@]}" -gt 0 ] || fail "no launch was acknowledged"
[ "$twice" -eq 0 ] || fail "$twice acknowledged links opened more than once"
[ "$lost" -eq 0 ] || fail "$lost acknowledged links never opened"
[ "$logged_twice" -eq 0 ] || fail "$logged_twice links have more than one log entry"
[ "$changed" -eq 0 ] || fail "the file a symbolic link at the note led to was written"
[ "$leftovers" -eq 0 ] || fail "temporary files left: $(find "$QUILLGATE_HOME" -maxdepth 2 -name '.*.??????' -type f)"
echo "once-under-kills: passed"
