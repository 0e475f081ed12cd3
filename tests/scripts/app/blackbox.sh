#!/usr/bin/env bash
# The application from the outside: a fake browser in a private desktop, links
# given on the command line, a second launch forwarding to the first, and a
# rules file that cannot be read.
source "$2/tests/support/script-start.sh" "$@"
first=""
cleanup() {
  set +e
  [ -n "$first" ] && kill "$first" 2>/dev/null && wait "$first" 2>/dev/null
  rm -rf "$QG_TMP"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/first.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/first.err"; exit 1; }

# Reads log.json: one line per entry, "URL STATUS TARGET-BROWSER REASON-PRESENT TRACE-LINES".
log_lines() {
  python3 - "$QUILLGATE_HOME/log.json" <<'PY'
import json, sys
try:
    doc = json.load(open(sys.argv[1]))
except FileNotFoundError:
    sys.exit(0)
entries = doc["entries"] if isinstance(doc, dict) else doc
for e in entries:
    target = (e.get("target") or {}).get("browser", "-")
    print(e["url"], e["status"], target, "reason" if e.get("reason") else "-", len(e.get("trace", [])))
PY
}
logged() { log_lines | grep -q -- "$1"; }

# 1. The first launch routes its link by the rule into the fake browser.
"$quillgate" --foreground https://example.org/x >"$QG_TMP/first.out" 2>"$QG_TMP/first.err" &
first=$!
wait_for_calls 1 || fail "the fake browser was not started"
args=$(cat "$QG_TMP"/calls/*.args)
[ "$args" = "https://example.org/x" ] || fail "fake browser arguments: $args"
wait_until logged " routed " || fail "the link was not logged as routed: $(log_lines)"
lines=$(log_lines)
[ "$(echo "$lines" | wc -l)" -eq 1 ] || fail "log.json: $lines"
read -r url status target reason traces <<<"$lines"
[ "$url $status $target $reason" = "https://example.org/x routed fakebrowser reason" ] || fail "log entry: $lines"
[ "$traces" -gt 0 ] || fail "log entry without trace: $lines"

# 2. A second launch hands its link to the first and returns.
status=0
timeout "$QG_WAIT_SECONDS" "$quillgate" https://example.org/y || status=$?
[ "$status" -eq 0 ] || fail "second launch: exit status $status"
[ "$(instance_pid)" = "$first" ] || fail "the second launch became an instance of its own"
wait_for_calls 2 || fail "the forwarded link did not reach the fake browser"
wait_until logged "^https://example.org/y routed fakebrowser reason" || fail "forwarded link not logged: $(log_lines)"
kill "$first"; wait "$first" 2>/dev/null || true; first=""

# 3. A rules file that cannot be read is reported and left alone.
printf '{"version": 1, "rules": [' > "$QUILLGATE_HOME/rules.json"
cp "$QUILLGATE_HOME/rules.json" "$QG_TMP/rules.before"
"$quillgate" --foreground https://example.org/z >"$QG_TMP/first.out" 2>"$QG_TMP/first.err" &
first=$!
wait_until logged "^https://example.org/z " || fail "the link was not logged: $(log_lines)"
grep -q "^quillgate: rules.json: " "$QG_TMP/first.err" || fail "no load error for rules.json"
log_lines | grep -q "^https://example.org/z pending" || fail "without rules the link waits for the picker: $(log_lines)"
[ "$(call_count)" -eq 2 ] || fail "the browser was started without a rule"
cmp -s "$QUILLGATE_HOME/rules.json" "$QG_TMP/rules.before" || fail "rules.json was changed"
[ ! -e "$QUILLGATE_HOME/rules.json.corrupt" ] || fail "rules.json was moved aside"
echo "black-box: 3 passed, 0 failed"
