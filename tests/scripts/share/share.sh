#!/usr/bin/env bash
# quillgate-share from the outside:
# 1. the command URL it hands over, with every value encoded as Python's
#    urllib.parse.quote(v, safe="!'()*") encodes it; options and usage errors; an empty
#    share or one of local files only exits 1 without handing anything over;
# 2. installed beside a running instance on a private X server: links and texts are
#    routed (log.json) with the share program as their sender, --pick shows the picker,
#    the active window's application is named as the source, the clipboard and the
#    primary selection are shared, an empty share exits 1.
set -euo pipefail
build=$1
source_dir=$2
share="$build/share/quillgate-share"
[ -x "$share" ] || { echo "no $share"; exit 1; }
for tool in Xvfb openbox xdotool xclip desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done

export QG_TMP=$(mktemp -d)
app=""
xserver=""
wm=""
source "$source_dir/tests/support/fakeenv.sh"
clips=()
cleanup() {
  set +e
  local pid
  for pid in "${clips[@]}"; do kill "$pid" 2>/dev/null || true; done
  end_session app wm xserver
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"; exit 1; }
passed=0

# 1. A copy beside a fake quillgate that records the URL it is given.
mkdir -p "$QG_TMP/lone"
cp "$share" "$QG_TMP/lone/"
cat > "$QG_TMP/lone/quillgate" <<SCRIPT
#!/bin/sh
printf '%s' "\$1" > "$QG_TMP/handed"
SCRIPT
chmod +x "$QG_TMP/lone/quillgate"
lone="$QG_TMP/lone/quillgate-share"
cd "$QG_TMP"
printf '[InternetShortcut]\r\nURL=https://example.org/shortcut?a=1&b=2\r\n' > page.url
printf 'some notes\n' > notes.txt

link1='https://example.org/p?q=a+b&x=%41;y=$z,w@v:u/t#frag'
link2="https://example.org/it's(1)*!~"
texts=('  + & = % # ? / ; : @ $ , ' $'blank and\nline feed\t' 'ünïcödé → 日本 🙂 "quoted" <tag> [x] {y} |\\^`')
printf 'from standard input: https://example.org/stdin\n' |
  "$lone" "$link1" "${texts[0]}" notes.txt - "$link2" page.url "${texts[1]}" "file://$QG_TMP/notes.txt" "${texts[2]}" \
  || fail "sharing: exit status $?"
[ -s "$QG_TMP/handed" ] || fail "nothing was handed over"
python3 - "$QG_TMP/handed" "$link1" "$link2" "${texts[@]}" <<'PY' || fail "the command URL is not encoded as expected"
import sys
from urllib.parse import quote, unquote
handed = open(sys.argv[1], encoding="utf-8").read()
link1, link2, t0, t1, t2 = sys.argv[2:7]
text = "\n".join([t0, "from standard input: https://example.org/stdin\n", t1, t2]).strip()
values = [("url", link1), ("url", link2), ("url", "https://example.org/shortcut?a=1&b=2"), ("text", text)]
expected = "quillgate://open?" + "&".join(n + "=" + quote(v, safe="!'()*") for n, v in values)
if handed != expected:
    print("handed:  ", handed)
    print("expected:", expected)
    sys.exit(1)
# Read back, every value is what was shared.
items = [item.split("=", 1) for item in handed.split("?", 1)[1].split("&")]
assert [(n, unquote(v)) for n, v in items] == values, items
PY
rm -f "$QG_TMP/handed"
"$lone" --pick -- --not-an-option || fail "an item after -- : exit status $?"
[ "$(cat "$QG_TMP/handed")" = "quillgate://pick?text=--not-an-option" ] || fail "--pick -- : $(cat "$QG_TMP/handed")"

"$lone" --help | grep -q "^Usage: quillgate-share " || fail "--help"
"$lone" --version | grep -Eq "^quillgate-share [0-9]+\.[0-9]+" || fail "--version"
rm -f "$QG_TMP/handed"
status=0; "$lone" --bogus https://example.org/x 2>"$QG_TMP/err" || status=$?
[ "$status" -eq 2 ] && grep -q "unknown option: --bogus" "$QG_TMP/err" || fail "an unknown option: exit status $status"
for empty in "" "notes.txt" " " "file://$QG_TMP/page-missing.html"; do
  status=0
  if [ -z "$empty" ]; then "$lone" 2>"$QG_TMP/err" || status=$?; else "$lone" "$empty" 2>"$QG_TMP/err" || status=$?; fi
  [ "$status" -eq 1 ] && grep -q "nothing to share" "$QG_TMP/err" || fail "sharing '$empty': exit status $status"
done
status=0; printf ' \n\t\n' | "$lone" - 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "blank standard input: exit status $status"
[ ! -e "$QG_TMP/handed" ] || fail "an empty share was handed over: $(cat "$QG_TMP/handed")"
cd - >/dev/null
passed=$((passed + 1))

# 2. Installed, with an instance running.
cmake --install "$build" --prefix "$QG_TMP/usr" >/dev/null
export XDG_DATA_DIRS="$QG_TMP/usr/share:$XDG_DATA_DIRS"
entry="$QG_TMP/usr/share/applications/quillgate-share.desktop"
desktop-file-validate "$entry" || fail "the share entry does not validate"
grep -qx "Exec=$QG_TMP/usr/bin/quillgate-share %U" "$entry" || fail "the share entry's Exec: $(grep ^Exec "$entry")"
share="$QG_TMP/usr/bin/quillgate-share"

start_xvfb 1024x768 || fail "Xvfb did not start"
"$QG_TMP/usr/bin/quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "the instance did not start"

# "STATUS BROWSER SOURCE-APP" of the link once it is decided.
logged() {
  decided_entry "$1" >/dev/null || fail "$1 was not decided"
  entry_fields "$1"
}
is_pending() { [ "$(entry_fields "$1" | cut -d' ' -f1)" = pending ]; }

"$share" https://example.org/a 'see https://example.org/b' || fail "sharing two links: exit status $?"
for link in https://example.org/a https://example.org/b; do
  [ "$(logged "$link")" = "routed fakebrowser com.k7w.quillgate.share" ] || fail "$link: $(logged "$link")"
done
status=0; "$share" 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "an empty share beside the instance: exit status $status"

# --pick: the picker panel, which is then the active window; what is shared while it
# is in front names QuillGate as the source.
start_openbox || fail "openbox did not start"
"$share" --pick https://example.org/picked || fail "--pick: exit status $?"
panel=$(visible_window "$app") || fail "--pick showed no picker"
wait_until is_pending https://example.org/picked || fail "the picked link is not waiting in the log"
xdotool windowactivate "$panel" 2>/dev/null || true
panel_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$panel" ]; }
wait_until panel_active || fail "the picker is not the active window"
"$share" https://example.org/while-picking || fail "sharing while the picker is shown: exit status $?"
[ "$(logged https://example.org/while-picking)" = "routed fakebrowser com.k7w.quillgate" ] ||
  fail "the active window's application is not the source: $(logged https://example.org/while-picking)"
# The panel may have closed already (it closes once it is no longer the active window).
xdotool key --window "$panel" Escape 2>/dev/null || true
xdotool keyup Escape 2>/dev/null || true
passed=$((passed + 1))

# 3. The clipboard (a text) and the primary selection (a list of links).
printf 'clipboard: https://example.org/clip' | xclip -selection clipboard 2>/dev/null &
clips+=($!)
printf 'https://example.org/selected\r\n' | xclip -selection primary -target text/uri-list 2>/dev/null &
clips+=($!)
owned() { [ -n "$(xclip -selection "$1" -target "$2" -o 2>/dev/null)" ]; }
wait_until owned clipboard UTF8_STRING && wait_until owned primary text/uri-list || fail "xclip did not take the selections"
"$share" --selection --clipboard || fail "sharing the clipboard and the selection: exit status $?"
for link in https://example.org/clip https://example.org/selected; do
  [ "$(logged "$link" | cut -d' ' -f1-2)" = "routed fakebrowser" ] || fail "$link: $(logged "$link")"
done
passed=$((passed + 1))
echo "share: $passed passed, 0 failed"
