#!/usr/bin/env bash
# README's steps to make QuillGate the default browser and to give the default
# back, run as written (with this build folder) in a fresh shell of a private home:
# afterwards every new shell of the session resolves https links to QuillGate, the
# installed desktop entry is valid and names the installed program and its icon,
# and it claims no scheme that QuillGate does not handle.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
[ -x "$build/app/quillgate" ] || { echo "no $build/app/quillgate"; exit 1; }
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is missing (desktop-file-utils)"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
home="$tmp/home"
mkdir -p "$home"
fail() { echo "FAIL: $*"; exit 1; }

# The fenced blocks of README's default-browser section, the build folder put in.
readme_block() {
  python3 - "$source_dir/README.md" "$1" "$build" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
section = re.search(r"^## Make it the default browser\n(.*?)(?=^## |\Z)", text, re.S | re.M)
if not section:
    sys.exit("README has no section 'Make it the default browser'")
blocks = re.findall(r"^```\n(.*?)^```", section.group(1), re.S | re.M)
index = int(sys.argv[2])
if index >= len(blocks):
    sys.exit("README's default-browser section has no block %d" % (index + 1))
print(blocks[index].replace("build/default", sys.argv[3]), end="")
PY
}

# A fresh login shell of the private home: nothing exported but what a session has.
fresh() { env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 bash -c "$1"; }

steps=$(readme_block 0)
(cd "$source_dir" && fresh "set -e; $steps") >"$tmp/steps.out" 2>&1 || { cat "$tmp/steps.out"; fail "README's steps failed"; }

# 1. Every new shell resolves web links to QuillGate; other schemes are not taken.
for scheme in https http; do
  handler=$(fresh "xdg-mime query default x-scheme-handler/$scheme")
  [ "$handler" = quillgate.desktop ] || fail "x-scheme-handler/$scheme answers '$handler' in a fresh shell"
done
for scheme in mailto magnet; do
  handler=$(fresh "xdg-mime query default x-scheme-handler/$scheme")
  [ "$handler" != quillgate.desktop ] || fail "x-scheme-handler/$scheme answers quillgate.desktop"
done

# 2. The installed entry: valid, its program by absolute path, an icon that is installed.
entry="$home/.local/share/applications/quillgate.desktop"
[ -f "$entry" ] || fail "no $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the installed entry"
exec_line=$(grep '^Exec=' "$entry")
program=${exec_line#Exec=}
program=${program% %U}
[ "$program" = "$home/.local/bin/quillgate" ] || fail "Exec names '$program'"
[ -x "$program" ] || fail "$program is not installed"
icon=$(grep '^Icon=' "$entry" | cut -d= -f2-)
[ -n "$icon" ] || fail "no Icon"
ls "$home/.local/share/icons/hicolor/"*/apps/"$icon".* >/dev/null 2>&1 || fail "icon '$icon' is not installed"
python3 -c "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])" \
  "$home/.local/share/icons/hicolor/scalable/apps/$icon.svg" || fail "the icon is no SVG document"
mime=$(grep '^MimeType=' "$entry" | cut -d= -f2-)
[ "$mime" = "x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/quillgate;" ] ||
  fail "MimeType=$mime"

# 3. Giving the default back: https goes to the browser named there, the files are gone.
back=$(readme_block 1)
(cd "$source_dir" && fresh "set -e; $back") >"$tmp/back.out" 2>&1 || { cat "$tmp/back.out"; fail "README's steps back failed"; }
handler=$(fresh "xdg-mime query default x-scheme-handler/https")
[ "$handler" != quillgate.desktop ] || fail "https still answers quillgate.desktop"
[ ! -e "$entry" ] && [ ! -e "$home/.local/bin/quillgate" ] || fail "installed files are left"
echo "default-browser: 3 passed, 0 failed"
