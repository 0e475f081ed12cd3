# The first lines the scripts under tests/scripts share. A script sources it with its
# own arguments and the tools it needs:
#   source "$2/tests/support/script-start.sh" "$@" TOOL...
# It sets `build`, `source_dir` and `quillgate` (which must be built), checks the tools,
# makes $QG_TMP, empties `app`, `xserver` and `wm` (for the script's trap), sources
# fakeenv.sh and makes `artifacts`, where screenshots are kept.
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
