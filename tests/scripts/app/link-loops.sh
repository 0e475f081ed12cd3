#!/usr/bin/env bash
# A symbolic link that leads to itself in place of a file of ours (`ln -s rules.json
# rules.json`) never stops the start: `quillgate LINK` starts the instance, the link is
# logged (and opened, where the file does not decide where it goes), and the error
# output says which file could not be read and why (or, for the inbox, that it was set
# aside).
source "$2/tests/support/script-start.sh" "$@"
trap stop_instance_session EXIT
errors="$QUILLGATE_HOME/errors.log"
fail() {
  echo "FAIL: $*"
  [ -f "$errors" ] && sed 's/^/  errors.log: /' "$errors"
  exit 1
}
logged() { [ -n "$(entry_fields "$1")" ]; }
cp "$QUILLGATE_HOME/rules.json" "$QG_TMP/rules.json"

# FILE, then what becomes of the link without it: "opened", or "pending" (no rule sends
# it anywhere, so the picker asks); then what the error output says of the file. A file of
# our own bookkeeping (the inbox) is never read or written through a link: the link is set
# aside and a new file made.
cases=(
  "rules.json pending Too many levels of symbolic links"
  "log.json opened Too many levels of symbolic links"
  "settings.json opened Too many levels of symbolic links"
  "inbox.json opened was a symbolic link, not a regular file: set aside as inbox.json.corrupt"
  "browsers.json opened Too many levels of symbolic links"
)
n=0
for case in "${cases[@]}"; do
  read -r file outcome said <<<"$case"
  n=$((n + 1))
  link="https://example.org/loop-$n"
  stop_instance
  rm -rf "$QUILLGATE_HOME/rules.json" "$QUILLGATE_HOME/$file" "$QUILLGATE_HOME/$file".corrupt*
  cp "$QG_TMP/rules.json" "$QUILLGATE_HOME/rules.json"
  rm -f "$QUILLGATE_HOME/$file"
  ln -s "$file" "$QUILLGATE_HOME/$file"

  timeout "$QG_WAIT_SECONDS" "$quillgate" "$link" || fail "$file as a loop: quillgate $link: exit status $?"
  wait_until logged "$link" || fail "$file as a loop: $link was not logged"
  if [ "$outcome" = opened ]; then
    wait_opened "$link" || fail "$file as a loop: $link was not opened"
    [ "$(opened "$link")" -eq 1 ] || fail "$file as a loop: $link was opened $(opened "$link") times"
  else
    read -r status _ <<<"$(entry_fields "$link")"
    [ "$status" = pending ] || fail "$file as a loop: $link is $status, not waiting for the picker"
  fi
  ! grep -q "terminate called" "$errors" || fail "$file as a loop ended the instance"
  told() { grep -F "$file" "$errors" | grep -qF "$said"; }
  wait_until told || fail "$file as a loop: not told why"
done
echo "PASS: ${#cases[@]} files as symbolic link loops"
