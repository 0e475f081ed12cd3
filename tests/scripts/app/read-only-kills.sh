#!/usr/bin/env bash
# A read-only spell, then a kill (SIGKILL) a moment after the folder takes files again:
# no link opens twice. In each round a burst of links is kept in the inbox and then
# opened while the data folder is immutable (so neither their openings nor their
# outcomes can be written, nor can they leave the inbox); the folder is made writable
# again and the instance killed 0 to 0.2 s later; the next round's instance hands over
# what the inbox kept. A link may be offered as one that may already be open, never
# opened a second time. READ_ONLY_ROUNDS sets the rounds (20 by default), READ_ONLY_SEED
# the moments. Needs chattr +i (without it the script says so and passes) and gdb.
# Time limit: 1200 s
source "$2/tests/support/script-start.sh" "$@" gdb chattr
cleanup() {
  set +e
  read_only rw
  end_instance_session
}
trap cleanup EXIT
fail() { cat "$QG_TMP"/gdb.*.out 2>/dev/null | tail -20; fail_with_instances "$@"; }

add_fake_browser spellbrowser "Spell Browser"
printf '{"updatePopularity": false, "alwaysAsk": false}\n' >"$QUILLGATE_HOME/settings.json"
cat > "$QUILLGATE_HOME/rules.json" <<'RULES'
{"version": 1, "rules": [{"id": "R1", "name": "Spell", "enabled": true, "match": {"host": "spell.example"},
  "action": {"open": {"browser": "spellbrowser"}}}]}
RULES
if ! read_only ro || ! read_only rw; then
  echo "read-only-kills: skipped (the data folder cannot be made immutable here)"
  exit 0
fi

rounds=${READ_ONLY_ROUNDS:-20}
burst=4
RANDOM=${READ_ONLY_SEED:-65}
acked=()
for round in $(seq 1 "$rounds"); do
  # Two starts in a row that end early would leave the rules out: the kills are this script's.
  rm -f "$QUILLGATE_HOME/starts.json"
  instance_running || start_background_instance || fail "no instance started in round $round"
  pid=$(instance_pid)
  rm -f "$QG_TMP/attached" "$QG_TMP/held" "$QG_TMP/go"
  # The burst's first link is kept in the inbox and about to be routed when the folder
  # turns read-only (the instance is held there by a debugger meanwhile): it is opened
  # during the spell, its opening noted only once the folder takes files again. The others
  # come during the spell and cannot be kept.
  gdb -p "$pid" -batch -nx -ex 'set pagination off' -ex 'break qg::Router::begin' \
    -ex "shell touch $QG_TMP/attached" -ex 'continue' \
    -ex "shell touch $QG_TMP/held; while [ ! -e $QG_TMP/go ]; do sleep 0.05; done" -ex 'delete' -ex 'detach' \
    >"$QG_TMP/gdb.$round.out" 2>&1 &
  gdb_pid=$!
  wait_until attached || fail "the debugger did not attach in round $round"
  for n in $(seq 1 "$burst"); do
    link="https://spell.example/r$round/l$n"
    ( "$quillgate" "$link" >/dev/null 2>"$QG_TMP/launch.$round.$n.err"; echo $? >"$QG_TMP/launch.$round.$n.status" ) &
  done
  wait_until held || fail "the instance did not begin routing in round $round"
  read_only ro || fail "the data folder could not be made read-only"
  touch "$QG_TMP/go"
  wait "$gdb_pid" || true
  answered() { local n; for n in $(seq 1 "$burst"); do [ -s "$QG_TMP/launch.$round.$n.status" ] || return 1; done; }
  wait_until answered || fail "the launches of round $round were not answered"
  for n in $(seq 1 "$burst"); do
    [ "$(cat "$QG_TMP/launch.$round.$n.status")" = 0 ] && acked+=("https://spell.example/r$round/l$n")
  done
  for n in $(seq 1 "$burst"); do wait_opened "https://spell.example/r$round/l$n" || break; done
  sleep 0.3
  read_only rw || fail "the data folder could not be made writable again"
  sleep "0.$(printf '%03d' $((RANDOM % 200)))"
  kill -9 "$pid"
  wait_until ended "$pid" || fail "the instance did not end in round $round"
done

rm -f "$QUILLGATE_HOME/starts.json"
start_background_instance || fail "no instance after the last round"
wait_until inbox_empty || fail "links stayed in the inbox: $(cat "$QUILLGATE_HOME/inbox.json")"
settled() { [ "$(call_count)" = "$calls" ] || { calls=$(call_count); return 1; }; }
calls=-1
wait_until settled || true
# Asked about: waiting in the picker, which nobody answers here.
maybe_open=$(log_entries | awk '$2 == "pending" {print $1}')
twice=0 lost=0 asked=0
for link in "${acked[@]}"; do
  count=$(opened "$link")
  if [ "$count" -gt 1 ]; then twice=$((twice + 1)); echo "opened $count times: $link"; fi
  if [ "$count" -eq 0 ]; then
    if grep -qxF -- "$link" <<<"$maybe_open"; then asked=$((asked + 1)); else lost=$((lost + 1)); echo "lost: $link"; fi
  fi
done
echo "rounds $rounds; acknowledged ${#acked[@]}; opened twice $twice, lost $lost, offered as may already be open $asked"
[ "${#acked[@]}" -gt 0 ] || fail "no link was acknowledged"
[ "$twice" -eq 0 ] || fail "$twice links opened twice"
[ "$lost" -eq 0 ] || fail "$lost links never opened"
echo "read-only-kills: passed"
