#!/usr/bin/env bash
# The dependency check reads includes of our own files however they are spelled: an include
# that the tables forbid fails it whether it is written with the area first, relative to the
# including file, or in angle brackets; a tree that keeps to the tables passes.
set -euo pipefail
source_dir=${2:?usage: planted-includes.sh BUILD_DIR SOURCE_DIR}
check="$source_dir/scripts/check-dependencies"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# A small tree: two core areas (Rules above Support) and three application folders.
mkdir -p "$tree"/core/{Support,Rules} "$tree"/app/{Platform,Picker,Shell}
printf 'Support:\nRules: Support\n' >"$tree/core/dependencies.txt"
printf 'Platform:\nPicker: Platform\nShell: Platform Picker\nPlatform private: X11* Wayland*\n' \
  >"$tree/app/dependencies.txt"
touch "$tree/core/Support/Files.hpp" "$tree/core/Rules/RuleSet.hpp" "$tree/app/Platform/Workspace.hpp" \
  "$tree/app/Platform/X11Desktop.hpp" \
  "$tree/app/Picker/PickerView.hpp" "$tree/app/Shell/TrayMenu.hpp"
cat >"$tree/core/Rules/RuleSet.cpp" <<'CPP'
#include "Rules/RuleSet.hpp"
#include "../Support/Files.hpp"
#include <Support/Files.hpp>
#include <vector>
CPP
cat >"$tree/app/Platform/Workspace.cpp" <<'CPP'
#include "app/Platform/X11Desktop.hpp"
#include <X11/Xlib.h>
CPP
cat >"$tree/app/Shell/TrayMenu.cpp" <<'CPP'
#include "../Picker/PickerView.hpp"
#include <app/Platform/Workspace.hpp>
#include "Rules/RuleSet.hpp"
CPP

fail=0
if ! out=$(python3 "$check" "$tree"); then
  echo "a tree that keeps to the tables failed the check:"
  echo "$out"
  exit 1
fi

# plant FILE INCLUDE EXPECTED: the include added to FILE fails the check with EXPECTED.
plant() {
  local file=$1 line=$2 expected=$3 out
  cp "$tree/$file" "$tree/$file.orig"
  echo "$line" >>"$tree/$file"
  if out=$(python3 "$check" "$tree"); then
    echo "passed with $line in $file"
    fail=1
  elif ! grep -qF "$expected" <<<"$out"; then
    echo "$line in $file: expected \"$expected\", got: $out"
    fail=1
  fi
  mv "$tree/$file.orig" "$tree/$file"
}

plant app/Platform/Workspace.hpp '#include "../Shell/TrayMenu.hpp"' "Platform may not include Shell"
plant app/Picker/PickerView.hpp '#include <app/Shell/TrayMenu.hpp>' "Picker may not include Shell"
plant app/Picker/PickerView.hpp '#include "app/Shell/TrayMenu.hpp"' "Picker may not include Shell"
plant core/Support/Files.hpp '#include "../Rules/RuleSet.hpp"' "Support may not include Rules"
plant core/Support/Files.hpp '#include <Rules/RuleSet.hpp>' "Support may not include Rules"
plant core/Rules/RuleSet.hpp '#include "../../app/Shell/TrayMenu.hpp"' "the core includes the application"
plant core/Rules/RuleSet.hpp '#include <app/Picker/PickerView.hpp>' "the core includes the application"
# A window system's classes stay in Platform, which alone includes them.
plant app/Shell/TrayMenu.cpp '#include "app/Platform/X11Desktop.hpp"' "Shell includes X11Desktop.hpp, private to Platform"
plant app/Picker/PickerView.hpp '#include <X11/Xlib.h>' "Picker includes the window system's X11/Xlib.h"
plant app/Picker/PickerView.hpp '#include <wayland-client.h>' "Picker includes the window system's wayland-client.h"
exit $fail
