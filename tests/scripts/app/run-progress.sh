#!/usr/bin/env bash
# scripts/run shows the build's progress before it starts the application: a copy
# of the script in a tree of its own, with a stand-in cmake that reports a build
# step and a stand-in application.
set -euo pipefail
source_dir=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; [ -f "$tmp/out" ] && sed 's/^/  /' "$tmp/out"; exit 1; }

mkdir -p "$tmp/tree/scripts" "$tmp/tree/build/default/app" "$tmp/bin"
cp "$source_dir/scripts/run" "$tmp/tree/scripts/run"
: > "$tmp/tree/build/default/build.ninja"
cat > "$tmp/bin/cmake" <<'SCRIPT'
#!/bin/sh
echo "[1/2] Building CXX object app/CMakeFiles/quillgate.dir/main.cpp.o"
echo "[2/2] Linking CXX executable app/quillgate"
SCRIPT
printf '#!/bin/sh\necho "started with: $*"\n' > "$tmp/tree/build/default/app/quillgate"
chmod +x "$tmp/bin/cmake" "$tmp/tree/build/default/app/quillgate"

PATH="$tmp/bin:$PATH" "$tmp/tree/scripts/run" https://example.org/ >"$tmp/out" 2>&1 || fail "scripts/run failed"
grep -q '^\[2/2\] Linking CXX executable app/quillgate$' "$tmp/out" || fail "no build progress shown"
grep -q '^started with: --foreground https://example.org/$' "$tmp/out" || fail "the application was not started with the link"
echo "run-progress: 1 passed, 0 failed"
