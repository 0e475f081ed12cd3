#!/usr/bin/env bash
# The data folder holds the links the user opened: after a start that routed a link,
# every file and folder in it is private (0600, 0700), whether the start made it or an
# earlier version left it readable, and so is quillgate.ini. The folder itself is 0700
# when it is the default one; a folder named by QUILLGATE_HOME that was there before
# keeps its permissions. (A start that makes the folder makes it 0700: a first start
# here would download the site-popularity list, so the core's tests cover that.)
source "$2/tests/support/script-start.sh" "$@"
# Ends the instance when one runs.
stop() { if [ -e "$(data_folder)/instance.lock" ]; then stop_instance; fi; }
trap 'stop; end_fakeenv' EXIT
fail() {
  echo "FAIL: $*"
  ls -la "$folder"
  cat "$folder/errors.log" 2>/dev/null | sed 's/^/  quillgate: /'
  exit 1
}
mode() { stat -c %a "$1"; }
ini="$XDG_CONFIG_HOME/quillgate/quillgate.ini"
template=$QG_TMP/template
cp -r "$QUILLGATE_HOME" "$template"

passed=0
# name | QUILLGATE_HOME (empty: the default folder) | the folder's mode before | after
while IFS='|' read -r name named before after; do
  stop
  rm -rf "$QG_TMP/named" "$XDG_CONFIG_HOME/quillgate"
  mkdir -p "$XDG_CONFIG_HOME/quillgate"
  printf '[General]\ndefaultBrowserCheckDisabled=true\nwelcomeDismissed=true\n' >"$ini"
  chmod 644 "$ini"
  if [ -n "$named" ]; then
    export QUILLGATE_HOME=$named folder=$named
  else
    unset QUILLGATE_HOME
    folder=$XDG_CONFIG_HOME/quillgate
  fi
  # As an earlier version left it: readable by everyone.
  mkdir -p "$folder"
  cp "$template"/* "$folder/"
  chmod 644 "$folder"/*
  chmod "$before" "$folder"
  link="https://example.org/case$passed"
  "$quillgate" "$link" || fail "$name: quillgate $link failed"
  QUILLGATE_HOME=$folder decided_entry "$link" >/dev/null || fail "$name: the link was not logged"
  stop
  [ "$(mode "$folder")" = "$after" ] || fail "$name: the data folder is $(mode "$folder"), not $after"
  open=$(find "$folder" -mindepth 1 -perm /077 -printf '%m %P\n')
  [ -z "$open" ] || fail "$name: others may read: $open"
  [ -f "$folder/log.json" ] || fail "$name: no log.json in $folder"
  [ "$(mode "$ini")" = 600 ] || fail "$name: quillgate.ini is $(mode "$ini")"
  passed=$((passed + 1))
done <<CASES
default folder left readable||755|700
named folder of the user's|$QG_TMP/named|755|755
CASES
echo "private-data: $passed passed, 0 failed"
