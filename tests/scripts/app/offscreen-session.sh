#!/usr/bin/env bash
# Without a display (Qt's offscreen platform), a link decided by a signed-in session
# opens: a Chromium profile whose cookie database holds a persistent "sessionid" cookie
# for .signal.example, no rules, "always ask" on as by default. The link that starts the
# instance and one handed to the running instance both reach the profile in the Chromium
# stand-in and are logged as routed by the session stage.
source "$2/tests/support/script-start.sh" "$@" sqlite3
trap stop_instance_session EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$QUILLGATE_HOME/errors.log" ] && sed 's/^/  errors.log: /' "$QUILLGATE_HOME/errors.log"
  exit 1
}
[ "$QT_QPA_PLATFORM" = offscreen ] && [ -z "${DISPLAY:-}" ] || fail "not without a display"
echo '{"rules": [], "version": 1}' >"$QUILLGATE_HOME/rules.json"

# The Chromium stand-in records its starts; its one profile is signed in to signal.example.
add_fake_browser chromium "Chromium"
profile="$XDG_CONFIG_HOME/chromium/Default"
mkdir -p "$profile"
echo '{"profile": {"info_cache": {"Default": {"name": "Work"}}}}' >"$XDG_CONFIG_HOME/chromium/Local State"
now=$(( ($(date +%s) + 11644473600) * 1000000 ))  # microseconds since 1601, as Chromium counts
expires=$(( now + 365 * 86400 * 1000000 ))
sqlite3 "$profile/Cookies" <<SQL
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,
  name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,
  expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,
  last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,
  priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,source_port INTEGER NOT NULL,
  last_update_utc INTEGER NOT NULL,source_type INTEGER NOT NULL,has_cross_site_ancestor INTEGER NOT NULL);
INSERT INTO cookies VALUES($now, '.signal.example', '', 'sessionid', '', x'76313000', '/', $expires, 1, 1,
  $now, 1, 1, 1, 0, 2, 443, $now, 0, 0);
SQL

# The arguments of the Chromium start that was given the link, one per line.
args_of() { grep -lxF -- "$1" "$QG_TMP"/calls/*.chromium.args 2>/dev/null | head -1 | xargs -r cat; }
check_opened() {
  local link=$1 args entry
  wait_opened "$link" || fail "$link did not reach Chromium; log: $(entry_fields "$link")"
  args=$(args_of "$link")
  grep -qx -- '--profile-directory=Default' <<<"$args" || fail "$link not opened in the profile: $args"
  entry=$(decided_entry "$link") || fail "$link is not decided in the log: $(entry_fields "$link")"
  case "$entry" in
    "$link routed chromium |"*"[session] decided: signed in to signal.example"*) ;;
    *) fail "$link logged as: $entry" ;;
  esac
}

# 1. The link starts the instance.
"$quillgate" https://www.signal.example/inbox || fail "quillgate LINK ended with $?"
check_opened https://www.signal.example/inbox
# 2. A link handed to the running instance.
listening || fail "no instance is running"
"$quillgate" https://signal.example/settings || fail "quillgate LINK ended with $? (running instance)"
check_opened https://signal.example/settings
echo "both links opened in the signed-in profile"
