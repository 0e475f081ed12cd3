#!/usr/bin/env bash
# Links opened by GTK programs through GIO (Gtk.show_uri_on_window) on a private X server
# with openbox and a message bus, QuillGate the default browser of the private XDG tree.
# GIO starts QuillGate through a double fork, so no ancestor of it is the program; its
# startup id names the program, and the program's window names the desktop entry among
# several that start it:
# - a window whose application id is an entry that is not its program's first one: a
#   rule on that entry's id decides the link, and the trace says how the source was found;
# - a program without an application id and two entries, the first one its settings
#   dialog's ("--preferences"): the main entry is the link's source.
set -euo pipefail
build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
for tool in Xvfb openbox xdotool dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null ||
  { echo "python3-gi or gir1.2-gtk-3.0 is missing (scripts/setup installs them)"; exit 1; }
if [ -z "${QG_IN_BUS:-}" ]; then
  QG_IN_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi

export QG_TMP=$(mktemp -d)
app=""
viewer=""
editor=""
source "$source_dir/tests/support/fakeenv.sh"
trap "end_session viewer editor app wm xserver" EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$QG_TMP/app.err" ] && sed 's/^/  quillgate: /' "$QG_TMP/app.err"
  exit 1
}

add_fake_browser otherbrowser "Other Browser"
make_default_browser "$quillgate"
# The viewer: its settings dialog's entry and another entry of the program come first in
# folder order; its window's application id is org.example.Viewer.
add_gtk_program qg-viewer
add_entry aaa-viewer-settings "Viewer Settings" "$QG_TMP/bin/qg-viewer --preferences"
add_entry aab-viewer-open "Open in Viewer" "$QG_TMP/bin/qg-viewer %F"
add_entry org.example.Viewer "Viewer" "$QG_TMP/bin/qg-viewer %U"
# The editor, as Mousepad: "Text Editor Settings" first, then the editor.
add_gtk_program qg-editor
add_entry org.example.editor-settings "Text Editor Settings" "qg-editor --preferences"
add_entry org.example.editor "Text Editor" "qg-editor %U"
export PATH="$QG_TMP/bin:$PATH"
# Links clicked in the viewer go to the other browser; the rule for example.org follows.
add_first_rule '{"action": {"open": {"browser": "otherbrowser"}}, "enabled": true,
  "id": "0B7D3A1C-5E2F-4C6A-9D8B-1A2B3C4D5E6F", "match": {"sourceApp": "org.example.Viewer"},
  "name": "Links from the viewer in the other browser"}'

start_xvfb 800x600 || fail "Xvfb did not start"
start_openbox || fail "openbox did not start"
started "$wm"
"$quillgate" --foreground >"$QG_TMP/app.out" 2>"$QG_TMP/app.err" &
app=$!
wait_until listening || fail "QuillGate takes no links"
# GTK finds its own data in the system's folders; GIO finds QuillGate in the private ones.
gtk_data="$XDG_DATA_HOME:$XDG_DATA_DIRS:/usr/share"
export NO_AT_BRIDGE=1

# 1. The viewer's link: its startup id names the program, its window the entry.
XDG_DATA_DIRS=$gtk_data qg-viewer org.example.Viewer "Viewer" https://example.org/from-viewer \
  >"$QG_TMP/viewer.log" 2>&1 &
viewer=$!
line=$(decided_entry https://example.org/from-viewer) || fail "the viewer's link was not logged"
[ "${line%% |*}" = "https://example.org/from-viewer routed otherbrowser" ] ||
  fail "the source rule did not decide the viewer's link: $line; $(entry_fields https://example.org/from-viewer)"
wait_until entry_is https://example.org/from-viewer "routed otherbrowser org.example.Viewer" ||
  fail "log.json: $(entry_fields https://example.org/from-viewer)"
# (GIO's middle process may still be there when the link arrives: then the chain of
# processes names the program itself, which the trace says as well.)
[[ "$line" == *"[source] org.example.Viewer, found by the launch's startup id"* ||
   "$line" == *"[source] org.example.Viewer, found by its process"* ]] ||
  fail "the trace does not say how the source was found: $line"

# 2. The editor's link: the entry without options of its own names it.
XDG_DATA_DIRS=$gtk_data qg-editor - "Editor" https://example.org/from-editor >"$QG_TMP/editor.log" 2>&1 &
editor=$!
wait_opened https://example.org/from-editor || fail "the editor's link was not opened"
decided_entry https://example.org/from-editor >/dev/null || fail "the editor's link was not logged"
wait_until entry_is https://example.org/from-editor "routed fakebrowser org.example.editor" ||
  fail "the editor's link: $(entry_fields https://example.org/from-editor); $(cat "$QG_TMP/editor.log")"
echo "gtk source: 2 passed, 0 failed"
