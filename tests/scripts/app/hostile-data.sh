#!/usr/bin/env bash
# Browser files made to stop whoever reads them, and an error output file that is a
# named pipe: a `quillgate LINK` that starts the instance still has its link opened, and
# the browser file is named as unread (the Signals tab's line, in the error output).
#   1. a named pipe as a Chromium profile's History
#   2. a link to /dev/zero as Chromium's Local State
#   3. a History whose urls table is an endless recursive view
#   4. a named pipe as errors.log
source "$2/tests/support/script-start.sh" "$@" sqlite3
trap stop_instance_session EXIT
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
# Opens LINK with Chromium's files as the caller left them; the line LINE must follow.
check_unread() {
  open_cold "$1"
  wait_until names_unread "$2" || fail "not named as unread: $2"
  stop_instance
  passed=$((passed + 1))
}

# 1.
reset_chromium
mkfifo "$profile/History"
check_unread https://example.org/pipe "Chromium — Me — history: Could not read $profile/History: it is a named pipe"

# 2.
reset_chromium
ln -sf /dev/zero "$chromium/Local State"
check_unread https://example.org/zero \
  "Chromium — profiles: Could not read $chromium/Local State: it is a character device"

# 3. Its rows are all in the history window: a reader would take them for ever.
reset_chromium
sqlite3 "$profile/History" "CREATE VIEW urls(url, last_visit_time, visit_count) AS WITH RECURSIVE r(n) AS
  (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT 'https://a.test/' || n, 13500000000000000 + n, 1 FROM r;"
check_unread https://example.org/view "Chromium — Me — history: $profile/History: urls is a view, not a table"

# 4.
reset_chromium
rm -f "$errors"
mkfifo "$errors"
open_cold https://example.org/errors-pipe
[ -p "$errors" ] || fail "errors.log was replaced"
stop_instance
passed=$((passed + 1))

echo "hostile-data: $passed passed, 0 failed"
