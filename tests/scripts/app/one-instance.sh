#!/usr/bin/env bash
# One instance per data folder, however a launch reaches it: from a session without a
# runtime folder (su, cron, an ssh login without logind), and with the folder named
# through a symbolic link. Every link goes to the one instance, is opened once and is
# logged.
# Time limit: 1200 s
source "$2/tests/support/script-start.sh" "$@"
gui=$(readlink -f "$build/app/quillgate-gui")
data=$QUILLGATE_HOME
# The instances of this script's data folder, whatever name they were given it by.
instances() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$gui" ] || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "XDG_CONFIG_HOME=$XDG_CONFIG_HOME" && echo "${p#/proc/}"
  done
}
stop_all() { local pid; for pid in $(instances); do kill "$pid" 2>/dev/null; done; }
trap 'stop_all; end_fakeenv' EXIT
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
one_instance() { [ "$(instances | wc -l)" -eq 1 ] || fail "$(instances | wc -l) instances run on one data folder"; }

"$quillgate" https://example.org/A1 || fail "the first launch failed"
check_links https://example.org/A1

# 1. A launch from a session without a runtime folder hands its link to the instance.
env -u XDG_RUNTIME_DIR "$quillgate" https://example.org/B1 || fail "the launch without a runtime folder failed"
check_links https://example.org/B1
one_instance

# 2. The data folder named through a symbolic link is the same folder.
ln -s "$data" "$QG_TMP/linked"
QUILLGATE_HOME="$QG_TMP/linked" "$quillgate" https://example.org/C1 || fail "the launch through the link failed"
check_links https://example.org/C1
one_instance

# 3. Both at once, and the first instance gone in between: whichever starts the next
#    instance, the others hand their links to it.
links=()
for i in $(seq 1 8); do
  "$quillgate" "https://example.org/S$i" &
  env -u XDG_RUNTIME_DIR QUILLGATE_HOME="$QG_TMP/linked" "$quillgate" "https://example.org/N$i" &
  links+=("https://example.org/S$i" "https://example.org/N$i")
done
wait
check_links "${links[@]}"
one_instance
stop_all
wait_until eval '[ -z "$(instances)" ]' || fail "the instance did not stop"

links=()
for i in $(seq 1 8); do
  env -u XDG_RUNTIME_DIR QUILLGATE_HOME="$QG_TMP/linked" "$quillgate" "https://example.org/R$i" &
  "$quillgate" "https://example.org/T$i" &
  links+=("https://example.org/R$i" "https://example.org/T$i")
done
wait
check_links "${links[@]}"
one_instance
echo "PASS: one instance for sessions with and without a runtime folder and a linked data folder"
