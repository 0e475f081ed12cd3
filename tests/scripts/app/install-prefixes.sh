#!/usr/bin/env bash
# `cmake --install` into two prefixes, the first one twice (as after a new build), then
# the uninstall script of the first: exactly what its installs put there goes, and the
# other prefix and what another program had in the first one stay. The installed
# programs are stripped; the size of an install is printed.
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

install_to "$a"  # again: the manifest keeps the folders the first install made
sh "$a/share/quillgate/uninstall" >/dev/null || fail "the uninstall script failed"
left=$(diff <(echo "$a_before") <(listing "$a")) || fail "the uninstall left or removed other files: $left"
[ "$(listing "$b")" = "$b_installed" ] || fail "the uninstall of one prefix touched the other"

sh "$b/share/quillgate/uninstall" >/dev/null || fail "the uninstall script of the second prefix failed"
[ -z "$(listing "$b")" ] || fail "the uninstall left files in a prefix it had made: $(listing "$b")"
echo "install-prefixes: 3 passed, 0 failed"
