#!/usr/bin/env bash
# `cmake --install` into two prefixes, the first one twice (as after a new build), then
# the uninstall script of the first: exactly what its installs put there goes, and the
# other prefix and what another program had in the first one stay. The installed
# programs are stripped; the size of an install is printed. What the program set up in
# the user's home (the start at login, the link types given to quillgate.desktop) goes
# with the install it belongs to; the user's data folder stays unless asked for, and the
# start at login comes back with an install again.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v readelf >/dev/null || fail "readelf is missing (binutils)"

a=$tmp/first
b=$tmp/second
# Another program's files in the first prefix, in the folders the install uses.
mkdir -p "$a/bin" "$a/share/applications"
echo other >"$a/bin/other"
echo other >"$a/share/applications/other.desktop"
listing() { (cd "$1" && find . -mindepth 1 | sort); }
a_before=$(listing "$a")

install_to() { cmake --install "$build" --prefix "$1" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install to $1 failed"; }; }
install_to "$a"
install_to "$b"
for program in quillgate quillgate-gui quillgate-share; do
  [ -x "$b/bin/$program" ] || fail "$program was not installed"
  ! readelf -S --wide "$b/bin/$program" | grep -qE '\.(symtab|debug_[a-z]+) ' ||
    fail "$program was installed with its symbols or debug information"
done
[ -f "$b/share/quillgate/install-manifest.txt" ] || fail "no manifest in the prefix"
echo "an install takes $(du -s --block-size=1K "$b" | cut -f1) KiB:"
(cd "$b" && du -s --block-size=1K bin/* | sed 's/^/  /')
b_installed=$(listing "$b")

# A home where the second install starts at login and was made the default browser and
# mail program; only the second install's desktop entry is where the desktop looks.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share XDG_DATA_DIRS=$b/share
mkdir -p "$XDG_CONFIG_HOME/autostart" "$XDG_DATA_HOME"
printf '[Desktop Entry]\nType=Application\nExec=%s --login\n' "$b/bin/quillgate-gui" >"$XDG_CONFIG_HOME/autostart/quillgate.desktop"
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<'LIST'
[Default Applications]
x-scheme-handler/http=quillgate.desktop;
x-scheme-handler/https=quillgate.desktop;
x-scheme-handler/about=quillgate.desktop;
text/html=quillgate.desktop;firefox.desktop;
x-scheme-handler/mailto=quillgate.desktop;
image/png=org.gnome.Loupe.desktop;

[Added Associations]
text/html=firefox.desktop;quillgate.desktop;
LIST
chmod 600 "$XDG_CONFIG_HOME/mimeapps.list"
data=$XDG_CONFIG_HOME/quillgate
mkdir -p "$data"
printf '[General]\nloginItemRegisteredOnce=true\nwelcomeDismissed=true\n' >"$data/quillgate.ini"
echo '{"entries": []}' >"$data/log.json"
home_before=$(listing "$HOME"; cat "$XDG_CONFIG_HOME/mimeapps.list")

install_to "$a"  # again: the manifest keeps the folders the first install made
sh "$a/share/quillgate/uninstall" </dev/null >/dev/null || fail "the uninstall script failed"
left=$(diff <(echo "$a_before") <(listing "$a")) || fail "the uninstall left or removed other files: $left"
[ "$(listing "$b")" = "$b_installed" ] || fail "the uninstall of one prefix touched the other"
[ "$(listing "$HOME"; cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$home_before" ] ||
  fail "the uninstall of one prefix changed what the other one set up in the home"

export XDG_DATA_DIRS=$tmp/no-entries
sh "$b/share/quillgate/uninstall" </dev/null >"$tmp/uninstall.out" || fail "the uninstall script of the second prefix failed"
[ -z "$(listing "$b")" ] || fail "the uninstall left files in a prefix it had made: $(listing "$b")"
[ ! -e "$XDG_CONFIG_HOME/autostart/quillgate.desktop" ] || fail "the start at login was left to a removed program"
expected='[Default Applications]
text/html=firefox.desktop;
image/png=org.gnome.Loupe.desktop;

[Added Associations]
text/html=firefox.desktop;'
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$expected" ] ||
  fail "the link types were not given back: $(cat "$XDG_CONFIG_HOME/mimeapps.list")"
[ "$(stat -c %a "$XDG_CONFIG_HOME/mimeapps.list")" = 600 ] || fail "the list of link types lost its mode"

# The data folder stays and the script says where it is and how to remove it; the start at
# login, which it took away, is set up again by the next install's first start.
[ -f "$data/log.json" ] || fail "the uninstall removed the data folder unasked"
grep -qF "Your QuillGate data stays in $data" "$tmp/uninstall.out" || fail "not told where the data stays: $(cat "$tmp/uninstall.out")"
grep -qF "rm -r '$data'" "$tmp/uninstall.out" || fail "not told how to remove the data"
[ "$(cat "$data/quillgate.ini")" = $'[General]\nwelcomeDismissed=true' ] ||
  fail "the note that the start at login was set up stayed: $(cat "$data/quillgate.ini")"
install_to "$b"
sh "$b/share/quillgate/uninstall" --remove-data </dev/null >"$tmp/uninstall.out" || fail "the uninstall with --remove-data failed"
[ ! -e "$data" ] || fail "--remove-data left the data folder"
echo "install-prefixes: 6 passed, 0 failed"
