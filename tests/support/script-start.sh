# The first lines the scripts under tests/scripts share. A script sources it with its
# own arguments and the tools it needs:
#   source "$2/tests/support/script-start.sh" "$@" TOOL...
# It sets `build`, `source_dir` and `quillgate` (which must be built), checks the tools,
# makes $QG_TMP, empties `app`, `xserver` and `wm` (for the script's trap), sources
# fakeenv.sh and makes `artifacts`, where screenshots are kept. Then the helpers the
# scripts that stop, hold or kill an instance share.
set -euo pipefail
build=$1
source_dir=$2
shift 2
quillgate="$build/app/quillgate"
[ -x "$quillgate" ] || { echo "no $quillgate"; exit 1; }
for tool in "$@"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
export QG_TMP=$(mktemp -d)
app=""
xserver=""
wm=""
source "$source_dir/tests/support/fakeenv.sh"
artifacts="$build/test-artifacts"
mkdir -p "$artifacts"

# For a script's EXIT trap: ends the running instance as stop_instance does and removes
# $QG_TMP.
stop_instance_session() {
  set +e
  stop_instance
  rm -rf "$QG_TMP"
}
# The marks a debugger that holds the instance leaves: it has attached; the instance is
# held at the breakpoint.
attached() { [ -e "$QG_TMP/attached" ]; }
held() { [ -e "$QG_TMP/held" ]; }
# Makes the data folder and its files immutable (ro) or writable again (rw); fails where
# they cannot be made immutable.
read_only() {
  local flag=-i
  [ "$1" = ro ] && flag=+i
  chattr -f "$flag" "$QUILLGATE_HOME" "$QUILLGATE_HOME"/* 2>/dev/null || [ "$1" = rw ]
}
