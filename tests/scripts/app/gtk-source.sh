#!/usr/bin/env bash
# Links opened by GTK programs through GIO (Gtk.show_uri_on_window) on a private X server
# with openbox and a message bus, QuillGate the default browser of the private XDG tree.
# GIO starts QuillGate through a double fork, so no ancestor of it is the program; its
# startup id names the program, and the program's window names the desktop entry among
# several that start it:
# - a window whose application id is an entry that is not its program's first one: a
#   rule on that entry's id decides the link, and the trace says how the source was found;
# - a program without an application id and two entries, the first one its settings
#   dialog's ("--preferences"): the main entry is the link's source;
# - GIO's middle process lingering half-gone (as a big program's does while the kernel
#   tears it down) as each of 30 links arrives: each is the program's, with its window's title;
# - `gio open` run from a terminal that a launcher started long before, with the launcher's
#   startup id passed down to it (naming the terminal, or an interpreter it was run
#   through: 30 links): the terminal's window names the source, not the launcher;
# - the program run under a session manager that adopts orphans (not named systemd).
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
terminal=""
panel=""
session=""
trap "end_session session terminal panel viewer editor app wm xserver" EXIT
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
python3 - "$QUILLGATE_HOME/settings.json" <<'PY'
import json, os, sys
doc = json.load(open(sys.argv[1])) if os.path.exists(sys.argv[1]) else {}
doc["useSourceWindow"] = True
json.dump(doc, open(sys.argv[1], "w"))
PY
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
kill "$editor"; wait "$editor" 2>/dev/null || true
editor=""

# The links logged with PREFIX from the viewer's window and routed by its rule, counted.
from_viewer() {
  python3 - "$QUILLGATE_HOME/log.json" "$1" <<'PY'
import json, sys
try:
    doc = json.load(open(sys.argv[1]))
except (FileNotFoundError, ValueError):
    doc = []
entries = doc["entries"] if isinstance(doc, dict) else doc
print(sum(1 for e in entries if e["url"].startswith(sys.argv[2]) and e["status"] == "routed"
          and e.get("sourceApp") == "org.example.Viewer" and e.get("sourceWindow") == "Viewer"
          and (e.get("target") or {}).get("browser") == "otherbrowser"))
PY
}
# What became of the links logged with PREFIX, one line each.
links_from() {
  python3 - "$QUILLGATE_HOME/log.json" "$1" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
for e in doc["entries"] if isinstance(doc, dict) else doc:
    if e["url"].startswith(sys.argv[2]):
        print(e["url"], e["status"], e.get("sourceApp"), e.get("sourceWindow"), [t for t in e["trace"] if "[source]" in t])
PY
}
all_from_viewer() { [ "$(from_viewer "$1")" = "$2" ]; }

# 3. GIO's middle process half-gone as each link arrives.
kill "$viewer"; wait "$viewer" 2>/dev/null || true
QG_HELD_MIDDLE=30 XDG_DATA_DIRS=$gtk_data qg-viewer org.example.Viewer "Viewer" https://example.org/held \
  >"$QG_TMP/viewer.log" 2>&1 &
viewer=$!
wait_until all_from_viewer https://example.org/held- 30 ||
  fail "of 30 links, $(from_viewer https://example.org/held-) were the viewer's: $(links_from https://example.org/held-)"
kill "$viewer"; wait "$viewer" 2>/dev/null || true
viewer=""

# 4. A terminal a launcher started long ago keeps the launcher's startup id; `gio open` in
#    it passes that id on to QuillGate. The terminal's window is the one in front.
printf '#!/usr/bin/python3\nimport time\ntime.sleep(3600)\n' >"$QG_TMP/bin/qg-panel"
chmod +x "$QG_TMP/bin/qg-panel"
add_entry org.example.Panel "Panel" "$QG_TMP/bin/qg-panel"
cp "$build/tests/tools/qg-named-window" "$QG_TMP/bin/qg-terminal"
add_entry org.example.Terminal "Terminal" "$QG_TMP/bin/qg-terminal"
qg-panel &
panel=$!
stale_id="qg-panel-$panel-$(hostname)-$QG_TMP/bin/qg-terminal-0_TIME1"
DESKTOP_STARTUP_ID=$stale_id qg-terminal org.example.Terminal "~/work" &
terminal=$!
window=$(visible_window "$terminal") || fail "the terminal shows no window"
focus_window "$window"
DESKTOP_STARTUP_ID=$stale_id XDG_DATA_DIRS=$gtk_data gio open https://example.org/from-terminal
wait_until entry_is https://example.org/from-terminal "routed fakebrowser org.example.Terminal" ||
  fail "gio open in the terminal: $(entry_fields https://example.org/from-terminal); $(links_from https://example.org/from-terminal)"
# The same where the id names an interpreter as the program launched (a terminal's entry
# run through python3, as a launcher written in Python starts it): 30 links, each the terminal's.
stale_id="python3-$panel-$(hostname)-/usr/bin/python3-0_TIME1"
for i in $(seq 30); do
  DESKTOP_STARTUP_ID=$stale_id XDG_DATA_DIRS=$gtk_data gio open "https://example.org/interpreted-$i"
done
from_terminal() {
  python3 - "$QUILLGATE_HOME/log.json" <<'PY'
import json, sys
try:
    doc = json.load(open(sys.argv[1]))
except (FileNotFoundError, ValueError):
    doc = []
entries = doc["entries"] if isinstance(doc, dict) else doc
print(sum(1 for e in entries if e["url"].startswith("https://example.org/interpreted-")
          and e["status"] == "routed" and e.get("sourceApp") == "org.example.Terminal"))
PY
}
all_from_terminal() { [ "$(from_terminal)" = 30 ]; }
wait_until all_from_terminal ||
  fail "of 30 links from the terminal, $(from_terminal) were its: $(links_from https://example.org/interpreted-)"
kill "$terminal" "$panel"; wait "$terminal" "$panel" 2>/dev/null || true
terminal="" panel=""

# 5. The viewer under a session manager that adopts the orphans of its descendants.
cat >"$QG_TMP/bin/qg-session" <<'PY'
#!/usr/bin/python3
import ctypes, os, signal, sys
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
child = os.fork()
if child == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
signal.signal(signal.SIGTERM, lambda *_: (os.kill(child, signal.SIGTERM), os._exit(0)))
while True:
    try:
        if os.wait()[0] == child:
            break
    except ChildProcessError:
        break
PY
chmod +x "$QG_TMP/bin/qg-session"
XDG_DATA_DIRS=$gtk_data qg-session qg-viewer org.example.Viewer "Viewer" https://example.org/under-session \
  >"$QG_TMP/viewer.log" 2>&1 &
session=$!
wait_until all_from_viewer https://example.org/under-session 1 ||
  fail "the link under the session manager: $(links_from https://example.org/under-session)"
echo "gtk source: 5 passed, 0 failed"
