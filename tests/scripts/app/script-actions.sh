#!/usr/bin/env bash
# The actions for scripts and the Focus filter, on a private session bus:
# 1. with an instance running, `gdbus call` on com.k7w.quillgate.Actions and the
#    `quillgate action` verbs open links in a named target of the fake browsers, list the
#    targets and fail with the actions' texts (exit status 1), bad usage exits 2;
#    `quillgate focus set` goes through the instance;
# 2. without an instance, `quillgate focus set/clear` edits settings.json and refuses
#    one that does not decode, and the other actions say that QuillGate does not run;
# 3. an instance started for a link opens it once and then takes its name on the bus.
set -euo pipefail
build=$1
source_dir=$2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
for tool in dbus-run-session gdbus; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
# The whole test runs on a session bus of its own.
if [ -z "${QG_PRIVATE_BUS:-}" ]; then
  QG_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

export QG_TMP=$(mktemp -d)
app=""
source "$source_dir/tests/support/fakeenv.sh"
trap "stop_instance; end_session app" EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }
add_fake_browser otherbrowser "Other Browser"
passed=0

# The browser that got the link: "BROWSER" once one was started with it, "none" when none was.
opened_by() { wait_for_output started_browser "$1" || echo none; }
started_browser() {
  local file
  file=$(grep -lxF -- "$1" "$QG_TMP"/calls/*.args 2>/dev/null | head -1)
  [ -z "$file" ] || { file=${file%.args}; echo "${file##*.}"; }
}
# The log is written beside the launch: its entry may follow the browser's start.
source_of() { wait_for_output entry_fields "$1" | cut -d' ' -f3; }
focus_of() {
  python3 -c 'import json,sys; f=json.load(open(sys.argv[1])).get("focusDefault"); print(json.dumps(f, sort_keys=True) if f else "none")' \
    "$QUILLGATE_HOME/settings.json"
}
actions=(--session --dest com.k7w.quillgate --object-path /com/k7w/quillgate/Actions)
other='{"browser":"otherbrowser"}'

# 1. With an instance.
"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
has_name() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner com.k7w.quillgate 2>/dev/null | grep -q true; }
wait_until has_name || fail "the instance did not take its name on the bus"
gdbus introspect "${actions[@]}" | grep -q "OpenURLInBrowser" || fail "no OpenURLInBrowser in the introspection"
gdbus introspect --session --dest com.k7w.quillgate --object-path /com/k7w/quillgate/FocusFilter | grep -q "Set" ||
  fail "no FocusFilter.Set in the introspection"

# The rule sends example.org to the fake browser; both roads name the other one.
gdbus call "${actions[@]}" --timeout "$QG_WAIT_SECONDS" --method com.k7w.quillgate.Actions.OpenURLInBrowser https://example.org/gdbus "$other" false \
  >/dev/null || fail "OpenURLInBrowser failed"
by=$(opened_by https://example.org/gdbus)
[ "$by" = otherbrowser ] || fail "gdbus: opened by $by"
"$quillgate" action open-url https://example.org/verb --in otherbrowser || fail "action open-url: exit status $?"
by=$(opened_by https://example.org/verb)
[ "$by" = otherbrowser ] || fail "the verb: opened by $by"
source=$(source_of https://example.org/verb)
[ "$source" = quillgate-action ] || fail "source: $source"
"$quillgate" action open-urls https://example.org/routed mailto:a@example.org || fail "action open-urls: exit status $?"
by=$(opened_by https://example.org/routed)
[ "$by" = fakebrowser ] || fail "open-urls: opened by $by"
"$quillgate" action targets > "$QG_TMP/targets"
grep -qxF "$other	Other Browser" "$QG_TMP/targets" || fail "action targets: $(cat "$QG_TMP/targets")"

# Failures: the action's text on the error output and exit status 1; bad usage 2.
out=$(gdbus call "${actions[@]}" --timeout "$QG_WAIT_SECONDS" --method com.k7w.quillgate.Actions.OpenURLInBrowser mailto:a@example.org "$other" false 2>&1) &&
  fail "OpenURLInBrowser took a mailto link"
grep -q "com.k7w.quillgate.Error.NotAWebLink: Not a web link (http or https)." <<<"$out" || fail "gdbus error: $out"
check_failure() {
  local want_status=$1 want_text=$2 status=0
  shift 2
  "$quillgate" "$@" >/dev/null 2>"$QG_TMP/err" || status=$?
  [ "$status" -eq "$want_status" ] || fail "quillgate $*: exit status $status ($(cat "$QG_TMP/err"))"
  grep -qF -- "$want_text" "$QG_TMP/err" || fail "quillgate $*: $(cat "$QG_TMP/err")"
}
check_failure 1 "Not a web link (http or https)." action open-url mailto:a@example.org --in otherbrowser
check_failure 1 "Not a web link (http or https)." action open-urls mailto:a@example.org
check_failure 1 "This browser or profile is no longer available." action open-browser '{"profile":"x"}'
check_failure 2 "--in TARGET is missing" action open-url https://example.org/x
check_failure 2 "unknown verb" action fly
"$quillgate" action set-alternative otherbrowser || fail "set-alternative: exit status $?"
[ "$("$quillgate" action get-alternative)" = "$other" ] || fail "get-alternative: $("$quillgate" action get-alternative)"
[ "$("$quillgate" action remove-tracking 'https://example.org/?utm_source=x&id=1')" = "https://example.org/?id=1" ] ||
  fail "remove-tracking"

"$quillgate" focus set otherbrowser --always >/dev/null || fail "focus set with an instance: exit status $?"
focus_is() { [ "$(focus_of)" = "$1" ]; }
wait_until focus_is '{"alwaysUse": true, "target": {"browser": "otherbrowser"}}' ||
  fail "the instance did not store the Focus browser: $(focus_of)"
kill "$app"; wait "$app" 2>/dev/null || true; app=""
passed=$((passed + 1))

# 2. Without an instance.
check_failure 1 "QuillGate is not running." action open-url https://example.org/x --in otherbrowser
out=$("$quillgate" focus set fakebrowser) || fail "focus set without an instance: exit status $?"
[ "$out" = "Fake Browser: Suggested first in the picker" ] || fail "focus set printed: $out"
[ "$(focus_of)" = '{"alwaysUse": false, "target": {"browser": "fakebrowser"}}' ] || fail "settings.json: $(focus_of)"
[ "$("$quillgate" focus clear)" = "No browser" ] || fail "focus clear"
[ "$(focus_of)" = none ] || fail "focus clear left $(focus_of)"
printf '{"alwaysAsk": "yes"}' > "$QUILLGATE_HOME/settings.json"
check_failure 1 "settings.json: " focus set fakebrowser
[ "$(cat "$QUILLGATE_HOME/settings.json")" = '{"alwaysAsk": "yes"}' ] || fail "an undecodable settings.json was changed"
rm "$QUILLGATE_HOME/settings.json"
"$quillgate" focus targets | grep -qxF "$other	Other Browser" || fail "focus targets: $("$quillgate" focus targets)"
"$quillgate" --help | grep -q "quillgate action open-url URL --in TARGET" || fail "--help lists no verbs"
passed=$((passed + 1))

# 3. Started for a link, the instance publishes its actions once that link is routed.
"$quillgate" https://example.org/started || fail "quillgate URL: exit status $?"
wait_opened https://example.org/started || fail "the link of the start did not open"
wait_until has_name || fail "an instance started for a link did not take its name on the bus"
[ "$(opened https://example.org/started)" = 1 ] || fail "the link opened $(opened https://example.org/started) times"
passed=$((passed + 1))
echo "script-actions: $passed passed, 0 failed"
