#!/usr/bin/env bash
# How `quillgate` starts: --help, -h and --version answer and exit with or without a
# running instance, an unknown option is an error, and a `quillgate LINK` or
# `xdg-open LINK` that starts the instance returns once the link is handed over,
# while the instance goes on after the caller's process group is killed.
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
for tool in Xvfb xdg-open xdg-mime setsid; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done

export QG_TMP=$(mktemp -d)
xserver=""
callers=()
cleanup() {
  set +e
  for group in "${callers[@]}"; do kill -9 -- "-$group" 2>/dev/null; done
  stop_instance
  [ -n "$xserver" ] && kill "$xserver" 2>/dev/null && wait "$xserver" 2>/dev/null
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
source "$source_dir/tests/support/fakeenv.sh"
fail() {
  echo "FAIL: $*"
  [ -f "$QUILLGATE_HOME/errors.log" ] && sed 's/^/  errors.log: /' "$QUILLGATE_HOME/errors.log"
  exit 1
}
passed=0

# 1. --help, -h and --version print and exit 0, with no instance running and with one;
#    an unknown option is an error. None of them starts an instance.
check_options() {
  local out status
  for option in --help -h; do
    out=$(timeout "$QG_WAIT_SECONDS" "$quillgate" "$option" 2>&1) || fail "quillgate $option: exit status $?"
    grep -q "^Usage: quillgate " <<<"$out" || fail "quillgate $option printed: $out"
  done
  out=$(timeout "$QG_WAIT_SECONDS" "$quillgate" --version 2>&1) || fail "quillgate --version: exit status $?"
  grep -Eq "^quillgate [0-9]+\.[0-9]+" <<<"$out" || fail "quillgate --version printed: $out"
  status=0
  out=$(timeout "$QG_WAIT_SECONDS" "$quillgate" --bogus https://example.org/o 2>&1) || status=$?
  [ "$status" -eq 2 ] || fail "an unknown option: exit status $status"
  grep -q "unknown option: --bogus" <<<"$out" || fail "an unknown option printed: $out"
}
check_options
[ -z "$(instance_pid)" ] && [ -z "$(ls "$XDG_RUNTIME_DIR"/quillgate/*.sock 2>/dev/null)" ] \
  || fail "an option started an instance"
"$quillgate" --foreground >/dev/null 2>&1 &
has_instance() { [ -n "$(instance_pid)" ]; }
wait_until has_instance || fail "the instance did not start"
check_options
[ "$(opened https://example.org/o)" -eq 0 ] || fail "a link beside an unknown option was opened"
stop_instance
passed=$((passed + 1))

# 2. xdg-open without a desktop environment runs the desktop entry itself and waits
#    for it; the entry returns once the new instance has the link.
start_xvfb || fail "Xvfb did not start"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_SESSION_DESKTOP
cmake --install "$build" --prefix "$QG_TMP/usr" >/dev/null
export XDG_DATA_DIRS="$QG_TMP/usr/share:$XDG_DATA_DIRS"
xdg-mime default quillgate.desktop x-scheme-handler/https

# Runs a command as the only member of a new process group (and session), as a
# terminal does; waits for it to return, then kills its group.
run_as_caller() {
  local leader returned=""
  rm -f "$QG_TMP/caller"
  setsid bash -c 'echo $$ > "$QG_TMP/caller"; exec "$@" >"$QG_TMP/caller.out" 2>&1' _ "$@" &
  leader=$!
  callers+=("$leader")
  # The group exists once the leader has written its pid.
  wait_until test -s "$QG_TMP/caller" || fail "$* did not start"
  wait_until ended "$leader" && returned=1
  kill -9 -- "-$leader" 2>/dev/null || true
  wait "$leader" 2>/dev/null || true
  [ -n "$returned" ] || fail "$* did not return"
}

for caller in xdg-open "$quillgate"; do
  link="https://example.org/$(basename "$caller")"
  run_as_caller "$caller" "$link"
  instance=$(instance_pid)
  [ -n "$instance" ] && kill -0 "$instance" 2>/dev/null || fail "the instance started by $caller is gone"
  # Field 6 of /proc/PID/stat is the session.
  [ "$(awk '{print $6}' "/proc/$instance/stat")" = "$instance" ] || fail "the instance shares the caller's session"
  wait_opened "$link" || fail "$caller: the link was not opened"
  [ "$(opened "$link")" -eq 1 ] || fail "$caller: the link was opened $(opened "$link") times"
  # The instance goes on taking links.
  "$quillgate" "$link/again" || fail "the instance started by $caller did not take a later link"
  wait_opened "$link/again" || fail "the later link was not opened"
  [ "$(opened "$link/again")" -eq 1 ] || fail "the later link was not opened"
  stop_instance
done
passed=$((passed + 1))

# 3. `timeout` kills its command's whole process group when the time is up.
timeout "$QG_WAIT_SECONDS" "$quillgate" https://example.org/timeout || fail "quillgate under timeout: exit status $?"
sleep 0.2
instance=$(instance_pid)
[ -n "$instance" ] && kill -0 "$instance" 2>/dev/null || fail "the instance did not outlive timeout"
wait_opened https://example.org/timeout || fail "the link under timeout was not opened"
[ "$(opened https://example.org/timeout)" -eq 1 ] || fail "the link under timeout was not opened"
[ -f "$QUILLGATE_HOME/errors.log" ] || fail "no error output file in the data folder"
passed=$((passed + 1))

# 4. An instance that ends before it took the link: the caller is told so, with what the
#    instance wrote, and no instance is left.
stop_instance
status=0
out=$(QT_QPA_PLATFORM=no-such-platform timeout "$QG_WAIT_SECONDS" "$quillgate" https://example.org/unstarted 2>&1) \
  || status=$?
[ "$status" -eq 1 ] || fail "an instance that could not start: exit status $status ($out)"
grep -q "stopped while it was starting" <<<"$out" || fail "an instance that could not start: $out"
grep -q "its error output is in $QUILLGATE_HOME" <<<"$out" || fail "the error output was not named: $out"
grep -q "no-such-platform" <<<"$out" || fail "the instance's own words were not shown: $out"
left=$(instance_pid)
[ -z "$left" ] || ! kill -0 "$left" 2>/dev/null || fail "an instance was left running"
passed=$((passed + 1))
echo "detach: $passed passed, 0 failed"
