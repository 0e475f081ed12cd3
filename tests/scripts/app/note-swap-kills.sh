#!/usr/bin/env bash
# Something else put at the note of openings (log.json.opening) while links come, then a
# kill (SIGKILL): no link opens twice, the log goes on, and what a symbolic link there
# leads to is never written. In each round a burst of six links comes; after the fourth
# (or the last, every other four rounds) the note is replaced by a named pipe with a
# reader, a symbolic link to a file of the user's, a link to itself or a folder (in turn),
# and the instance is killed 0 to 0.4 s later; what was put there stays for the next start
# (the last start faces a folder), which cannot know which links were opened and asks.
# After the last round, one more start and a stop, every link whose launching process said
# it was taken has opened once (or waits in the picker, asked about as one that may
# already be open), is in the log once (also the links handed to the last start), and the
# user's file holds what it held. NOTE_SWAP_ROUNDS sets the rounds (16 by default),
# NOTE_SWAP_SEED the moments.
# Time limit: 900 s
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }

export QG_TMP=$(mktemp -d)
reader=""
cleanup() {
  set +e
  local pid
  for pid in $(instances); do kill -9 "$pid" 2>/dev/null; done
  [ -n "$reader" ] && kill "$reader" 2>/dev/null
  for pid in "$QG_TMP"/held.*.pid; do [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null; done
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
source "$source_dir/tests/support/fakeenv.sh"
instances() { folder_instances; }
fail() { fail_with_instances "$@"; }

data=$QUILLGATE_HOME
note=$data/log.json.opening
add_held_browser swap.example
# A file of the user's that a symbolic link at the note leads to.
users_file=$QG_TMP/home/notes.txt
printf 'my own notes\nkept for years\n' >"$users_file"
cp "$users_file" "$QG_TMP/users-file.before"

rounds=${NOTE_SWAP_ROUNDS:-16}
burst=6
RANDOM=${NOTE_SWAP_SEED:-75}
kinds=(pipe link loop folder)
# Puts something else at the note, as another program would: renamed over it where it can be.
swap_note() {
  local put=$QG_TMP/put pipe
  rm -rf "$put"
  case $1 in
    pipe)
      mkfifo "$put"
      # A reader that takes whatever is written, there before the note is swapped.
      exec {pipe}<>"$put"
      cat <&$pipe >/dev/null &
      reader=$!
      exec {pipe}>&-
      ;;
    folder) mkdir -p "$put/inside" ;;
    link) ln -s "$users_file" "$put" ;;
    loop) ln -s log.json.opening "$put" ;;
  esac
  # A folder is not renamed over a file, nor anything over a folder: what is there goes
  # first (the instance may make the note again meanwhile).
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    mv -Tf "$put" "$note" 2>/dev/null && return 0
    rm -rf "$note"
  done
  fail "could not put a $1 at the note"
}

acked=()
refused=0
swapped=0
for round in $(seq 1 "$rounds"); do
  rm -f "$data/starts.json"
  ensure_instance || fail "no instance runs in round $round"
  kind=${kinds[$(((round - 1) % ${#kinds[@]}))]}
  # Each kind after the fourth link (the two after it find the swap) and after the last.
  swap_after=$(( ((round - 1) / ${#kinds[@]}) % 2 == 0 ? 4 : burst ))
  launches=()
  for n in $(seq 1 "$burst"); do
    link="https://swap.example/r$round/l$n"
    ( "$quillgate" "$link" >/dev/null 2>"$QG_TMP/launch.$round.$n.err"; echo $? >"$QG_TMP/launch.$round.$n.status" ) &
    launches+=($!)
    sleep "0.0$((RANDOM % 6))"
    if [ "$n" = "$swap_after" ]; then swap_note "$kind"; swapped=$((swapped + 1)); fi
  done
  sleep "0.$(printf '%03d' $((RANDOM % 400)))"
  for pid in $(instances); do kill -9 "$pid"; done
  wait "${launches[@]}" 2>/dev/null || true
  if [ -n "$reader" ]; then kill "$reader" 2>/dev/null || true; wait "$reader" 2>/dev/null || true; reader=""; fi
  for n in $(seq 1 "$burst"); do
    if [ "$(cat "$QG_TMP/launch.$round.$n.status")" = 0 ]; then
      acked+=("https://swap.example/r$round/l$n")
    else
      refused=$((refused + 1))
      sed "s/^/  round $round, link $n: /" "$QG_TMP/launch.$round.$n.err"
    fi
  done
done

rm -f "$data/starts.json"
ensure_instance || fail "no instance after the last round"
# Links for the last start, which found a folder at the note: they are logged all the same.
for n in 1 2 3; do
  link="https://swap.example/last/l$n"
  "$quillgate" "$link" >/dev/null && acked+=("$link")
done
wait_until inbox_empty || fail "links stayed in the inbox: $(cat "$data/inbox.json")"
declare -A opens
count_opens() {
  opens=()
  local link n
  while read -r n link; do opens[$link]=$n; done < <(cat "$QG_TMP"/calls/*.args 2>/dev/null | sort | uniq -c)
}
held_ended() { ! compgen -G "$QG_TMP/held.*.pid" >/dev/null; }
wait_until held_ended || true
sleep 1
wait_until held_ended || true
# A stop in order: the log holds every change.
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
  if [ "${entries[$link]:-0}" -eq 0 ]; then unlogged=$((unlogged + 1)); echo "not in the log: $link"; fi
done
for link in "${!entries[@]}"; do
  if [ "${entries[$link]}" -gt 1 ]; then logged_twice=$((logged_twice + 1)); echo "${entries[$link]} log entries: $link"; fi
done
changed=0
cmp -s "$users_file" "$QG_TMP/users-file.before" || changed=1
echo "rounds $rounds, notes swapped $swapped, instances started by the script $instances_started;" \
     "acknowledged ${#acked[@]}, not acknowledged $refused; opened twice $twice, lost $lost, asked about $asked;" \
     "links with two log entries $logged_twice, acknowledged links not in the log $unlogged;" \
     "the linked file changed: $changed"
[ "${#acked[@]}" -gt 0 ] || fail "no launch was acknowledged"
[ "$changed" -eq 0 ] || fail "the file a symbolic link at the note led to was written: $(head -c 300 "$users_file")"
[ "$twice" -eq 0 ] || fail "$twice acknowledged links opened more than once"
[ "$lost" -eq 0 ] || fail "$lost acknowledged links never opened"
[ "$unlogged" -eq 0 ] || fail "$unlogged acknowledged links are not in the log"
[ "$logged_twice" -eq 0 ] || fail "$logged_twice links have more than one log entry"
echo "note-swap-kills: passed"
