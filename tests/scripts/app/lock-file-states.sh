#!/usr/bin/env bash
# One instance serves the data folder whatever is at instance.lock and whatever state the
# folder is in, for launches from a session with a runtime folder and one without:
# 1. instance.lock as a named pipe, a folder, a symbolic link elsewhere, one to another
#    folder's lock and a loop: bursts from both sessions reach one instance, every link
#    opens once and is logged after a clean stop;
# 2. a folder read-only (immutable) when the instance starts and writable later: the next
#    launches of both sessions reach that instance;
# 3. the lock file removed, or replaced by an empty file, while the instance runs: the
#    next launches of both sessions reach it;
# 4. an immutable lock file: a launch that cannot find the instance says why.
# Parts 2 and 4 need chattr +i (a file system with the attribute and the right to set it);
# without it they are skipped and the script says so.
# Time limit: 1200 s
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }

export QG_TMP=$(mktemp -d)
source "$source_dir/tests/support/fakeenv.sh"
data=$QUILLGATE_HOME
instances() { folder_instances; }
stop_all() {
  local pid
  for pid in $(instances); do kill "$pid" 2>/dev/null || true; done
  wait_until eval '[ -z "$(instances)" ]'
}
cleanup() {
  set +e
  chattr -f -i "$data" "$data"/* 2>/dev/null
  for pid in $(instances); do kill -9 "$pid" 2>/dev/null; done
  end_fakeenv
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "  instances: $(instances | tr '\n' ' ')"
  [ -f "$data/errors.log" ] && sed 's/^/  quillgate: /' "$data/errors.log"
  exit 1
}
logged() { [ -n "$(decided_line "$1")" ]; }
check_links() {
  local link
  for link in "$@"; do
    wait_opened "$link" || fail "$link was not opened"
    wait_until logged "$link" || fail "$link was not logged"
  done
  for link in "$@"; do [ "$(opened "$link")" -eq 1 ] || fail "$link was opened $(opened "$link") times"; done
}
one_instance() { [ "$(instances | wc -l)" -eq 1 ] || fail "$1: $(instances | wc -l) instances run on one data folder"; }
# A burst of N launches from each session, all at once: NAME-s1.. and NAME-n1.. .
links=()
burst() {
  local name=$1 n=$2 i
  links=()
  for i in $(seq 1 "$n"); do
    "$quillgate" "https://example.org/$name-s$i" 2>>"$QG_TMP/launch.err" &
    env -u XDG_RUNTIME_DIR "$quillgate" "https://example.org/$name-n$i" 2>>"$QG_TMP/launch.err" &
    links+=("https://example.org/$name-s$i" "https://example.org/$name-n$i")
  done
  wait || fail "$name: a launch failed: $(cat "$QG_TMP/launch.err")"
}

# 1. What is at instance.lock when the first launches come.
mkdir -p "$QG_TMP/other"
echo 1 >"$QG_TMP/other/instance.lock"
kinds=(fifo folder elsewhere other-lock loop)
for kind in "${kinds[@]}"; do
  stop_all || fail "$kind: the instance did not stop"
  rm -rf "$data/instance.lock" "$data/instance.lock".*
  case $kind in
    fifo) mkfifo "$data/instance.lock" ;;
    folder) mkdir -p "$data/instance.lock/inside" ;;
    elsewhere) ln -s "$QG_TMP/elsewhere" "$data/instance.lock" ;;
    other-lock) ln -s "$QG_TMP/other/instance.lock" "$data/instance.lock" ;;
    loop) ln -s instance.lock "$data/instance.lock" ;;
  esac
  burst "$kind" 4
  check_links "${links[@]}"
  one_instance "instance.lock as $kind"
  [ -f "$data/instance.lock" ] && [ ! -L "$data/instance.lock" ] || fail "$kind: instance.lock is no regular file"
  # Stopped cleanly, the instance has logged every link.
  stop_all || fail "$kind: the instance did not stop"
  for link in "${links[@]}"; do logged "$link" || fail "$kind: $link is not in log.json after a clean stop"; done
done
[ "$(cat "$QG_TMP/other/instance.lock")" = 1 ] || fail "another folder's lock was changed"

immutable() { chattr -f "$1" "${@:2}" 2>/dev/null; }
if immutable +i "$data" && immutable -i "$data"; then
  # 2. Read-only when the instance starts, writable later.
  stop_all || fail "the instance did not stop"
  rm -rf "$data/instance.lock" "$data/instance.lock".* "$data/run"
  immutable +i "$data" || fail "the data folder could not be made immutable"
  "$quillgate" https://example.org/ro-first || fail "the launch into a read-only folder failed"
  wait_opened https://example.org/ro-first || fail "the link of the read-only start was not opened"
  immutable -i "$data" || fail "the data folder could not be made writable again"
  burst writable 4
  check_links https://example.org/ro-first "${links[@]}"
  one_instance "read-only at the start, writable later"
else
  echo "lock-file-states: the read-only folder is skipped (the data folder cannot be made immutable here)"
fi

# 3. The lock file removed, or replaced by an empty file, while the instance runs.
for change in removed emptied; do
  [ -n "$(instances)" ] || { "$quillgate" "https://example.org/start-$change" && wait_opened "https://example.org/start-$change"; }
  rm -f "$data/instance.lock"
  [ "$change" = emptied ] && : >"$data/instance.lock"
  burst "$change" 4
  check_links "${links[@]}"
  one_instance "lock file $change while the instance runs"
done

if immutable +i "$data/instance.lock" && immutable -i "$data/instance.lock"; then
  # 4. An immutable lock file that does not name the instance.
  stop_all || fail "the instance did not stop"
  : >"$data/instance.lock"
  immutable +i "$data/instance.lock"
  "$quillgate" https://example.org/immutable-first || fail "the launch with an immutable lock file failed"
  wait_opened https://example.org/immutable-first || fail "the first link was not opened"
  status=0
  env -u XDG_RUNTIME_DIR "$quillgate" https://example.org/immutable-other 2>"$QG_TMP/immutable.err" || status=$?
  if [ "$status" -ne 0 ]; then
    grep -q "instance.lock cannot be written" "$QG_TMP/immutable.err" ||
      fail "a launch that could not reach the instance did not say why: $(cat "$QG_TMP/immutable.err")"
  else
    check_links https://example.org/immutable-other
  fi
  one_instance "an immutable lock file"
  immutable -i "$data/instance.lock"
else
  echo "lock-file-states: the immutable lock file is skipped (chattr +i is not allowed here)"
fi
echo "PASS: one instance whatever is at instance.lock and whatever state the folder is in"
