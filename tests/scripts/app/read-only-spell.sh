#!/usr/bin/env bash
# The data folder turns read-only for 3 s while a burst of links comes in (the inbox,
# the note of openings and the log cannot be written meanwhile). Every acknowledged
# link opens once; then the instance is killed (SIGKILL) and started again, and stopped
# (SIGTERM) and started again: no link opens a second time, and the inbox is empty.
# The folder and its files are made immutable (chattr +i: nothing in it can be made,
# replaced, removed or written), which needs a file system that has the attribute and the
# right to set it; without them the script says so and passes.
source "$2/tests/support/script-start.sh" "$@" gdb chattr
cleanup() {
  chattr -f -i "$QUILLGATE_HOME" "$QUILLGATE_HOME"/* 2>/dev/null
  end_instance_session
}
trap cleanup EXIT
fail() { fail_with_instances "$@"; }

add_fake_browser spellbrowser "Spell Browser"
printf '{"updatePopularity": false, "alwaysAsk": false}\n' >"$QUILLGATE_HOME/settings.json"
cat > "$QUILLGATE_HOME/rules.json" <<'RULES'
{"version": 1, "rules": [{"id": "R1", "name": "Spell", "enabled": true, "match": {"host": "spell.example"},
  "action": {"open": {"browser": "spellbrowser"}}}]}
RULES
if ! read_only ro || ! read_only rw; then
  echo "read-only-spell: skipped (the data folder cannot be made immutable here)"
  exit 0
fi

start_background_instance || fail "no instance started"
links=()
send() {
  local link="https://spell.example/$1"
  ( "$quillgate" "$link" >/dev/null 2>"$QG_TMP/launch.$1.err"; echo $? >"$QG_TMP/launch.$1.status" ) &
  links+=("$link")
}
# The first link of a burst is in the inbox and about to be routed when the folder turns
# read-only (the instance is held there by a debugger meanwhile): its opening cannot be
# noted, nor can it leave the inbox once it has opened.
gdb -p "$(instance_pid)" -batch -nx -ex 'set pagination off' -ex 'break qg::Router::begin' \
  -ex "shell touch $QG_TMP/attached" -ex 'continue' \
  -ex "shell touch $QG_TMP/held; while [ ! -e $QG_TMP/go ]; do sleep 0.05; done" -ex 'delete' -ex 'detach' \
  >"$QG_TMP/gdb.out" 2>&1 &
wait_until attached || fail "the debugger did not attach"
for n in $(seq 1 20); do send "burst-$n"; done
wait_until held || fail "the instance did not begin routing"
read_only ro || fail "the data folder could not be made read-only"
touch "$QG_TMP/go"
for n in $(seq 1 10); do send "during-$n"; sleep 0.02; done
sleep 3
read_only rw || fail "the data folder could not be made writable again"
for n in $(seq 1 10); do send "after-$n"; sleep 0.01; done
wait

acked=()
for link in "${links[@]}"; do
  [ "$(cat "$QG_TMP/launch.${link##*/}.status")" = 0 ] && acked+=("$link")
done
[ "${#acked[@]}" -gt 0 ] || fail "no link was acknowledged"
all_opened() { local link; for link in "${acked[@]}"; do was_opened "$link" || return 1; done; }
wait_until all_opened || fail "links acknowledged but not opened"

count_twice() {
  local link twice=0
  for link in "${acked[@]}"; do [ "$(opened "$link")" -le 1 ] || twice=$((twice + 1)); done
  echo "$twice"
}
# The instance catches up once the folder can be written again (a while is given, no more).
QG_WAIT_SECONDS=20 wait_until inbox_empty || true
for signal in KILL TERM; do
  pid=$(instance_pid)
  kill -s "$signal" "$pid"
  wait_until ended "$pid" || fail "the instance did not end after SIG$signal"
  start_background_instance || fail "no instance started"
  wait_until inbox_empty || fail "links stayed in the inbox after SIG$signal: $(cat "$QUILLGATE_HOME/inbox.json")"
  # What the start hands over is routed before the inbox empties; the browser records its start at once.
  settled() { [ "$(call_count)" = "$calls" ] || { calls=$(call_count); return 1; }; }
  calls=-1
  wait_until settled
  twice=$(count_twice)
  [ "$twice" -eq 0 ] || fail "$twice links opened twice after SIG$signal and a start"
done
echo "acknowledged ${#acked[@]} of ${#links[@]}; opened twice 0"
echo "read-only-spell: passed"
