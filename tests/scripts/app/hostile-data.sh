#!/usr/bin/env bash
# Browser files made to stop whoever reads them, and an error output file that is a
# named pipe: a `quillgate LINK` that starts the instance still has its link opened, and
# the browser file is named as unread (the Signals tab's line, in the error output).
#   1. a named pipe as a Chromium profile's History
#   2. a link to /dev/zero as Chromium's Local State
#   3. a History whose urls table is an endless recursive view
#   4. a named pipe as errors.log
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is missing (scripts/setup installs it)"; exit 1; }

export QG_TMP=$(mktemp -d)
instance_pid() { cat "$XDG_RUNTIME_DIR"/quillgate/*.lock 2>/dev/null | head -1; }
stop_instance() {
  local pid
  pid=$(instance_pid)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait_until ended "$pid" || kill -9 "$pid" 2>/dev/null || true
  rm -f "$XDG_RUNTIME_DIR"/quillgate/*.lock
}
cleanup() {
  set +e
  stop_instance
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
source "$source_dir/tests/support/fakeenv.sh"
errors="$QUILLGATE_HOME/errors.log"
fail() {
  echo "FAIL: $*"
  [ -f "$errors" ] && [ ! -p "$errors" ] && sed 's/^/  errors.log: /' "$errors"
  exit 1
}
passed=0

# Chromium is installed (a stand-in that records its starts); the fake browser opens
# example.org by the shared rule.
add_fake_browser chromium Chromium
chromium="$XDG_CONFIG_HOME/chromium"
profile="$chromium/Default"
reset_chromium() {
  rm -rf "$chromium"
  mkdir -p "$profile"
  printf '{"profile": {"info_cache": {"Default": {"name": "Me"}}}}\n' > "$chromium/Local State"
}

# Starts the instance for LINK as xdg-open would; the caller must return at once and
# the link open.
open_cold() {
  local link=$1
  timeout "$QG_WAIT_SECONDS" "$quillgate" "$link" || fail "quillgate $link: exit status $?"
  wait_opened "$link" || fail "$link was not opened"
  [ "$(opened "$link")" -eq 1 ] || fail "$link was opened $(opened "$link") times"
}
names_unread() { grep -qF -- "not read: $1" "$errors" 2>/dev/null; }

# 1.
reset_chromium
mkfifo "$profile/History"
open_cold https://example.org/pipe
wait_until names_unread "Chromium — Me — history: Could not read $profile/History: it is a named pipe" ||
  fail "the pipe is not named as unread"
stop_instance
passed=$((passed + 1))

# 2.
reset_chromium
ln -sf /dev/zero "$chromium/Local State"
open_cold https://example.org/zero
wait_until names_unread "Chromium — profiles: Could not read $chromium/Local State: it is a character device" ||
  fail "the device is not named as unread"
stop_instance
passed=$((passed + 1))

# 3.
reset_chromium
sqlite3 "$profile/History" "CREATE VIEW urls(url, last_visit_time, visit_count) AS WITH RECURSIVE r(n) AS
  (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT 'https://a.test/' || n, 13500000000000000 + n, 1 FROM r;"
open_cold https://example.org/view
wait_until names_unread "Chromium — Me — history: $profile/History: urls is a view, not a table" ||
  fail "the view is not named as unread"
stop_instance
passed=$((passed + 1))

# 4.
reset_chromium
rm -f "$errors"
mkfifo "$errors"
open_cold https://example.org/errors-pipe
[ -p "$errors" ] || fail "errors.log was replaced"
stop_instance
passed=$((passed + 1))

echo "hostile-data: $passed passed, 0 failed"
