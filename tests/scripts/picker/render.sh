#!/usr/bin/env bash
# Renders the picker for the fixture requests of tests/app/Picker/PickerRenderTest.cpp into
# BUILD/picker-renders/*.png (offscreen, no display needed) and checks that every
# picture was written. Usage: render.sh BUILD_DIR [SOURCE_DIR] [OUTPUT_DIR]
set -euo pipefail
build=${1:?build folder}
out=${3:-$build/picker-renders}
binary=$build/tests/app/test-app
if [[ ! -x $binary ]]; then
    echo "no $binary: build the application's tests first" >&2
    exit 1
fi
rm -rf "$out"
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen QG_PICKER_RENDERS="$out" "$binary" --gtest_filter='PickerRender.*' --gtest_brief=1
expected=(safety-large safety-compact idn-large nine-rows-large nine-rows-compact-shift help-large help-compact
          short-link-large short-link-compact filter-no-match-large site-info-large site-info-compact)
for name in "${expected[@]}"; do
    file=$out/$name.png
    if [[ ! -s $file ]] || [[ $(stat -c %s "$file") -lt 8000 ]]; then
        echo "missing or empty render: $file" >&2
        exit 1
    fi
done
echo "renders in $out"
