#!/usr/bin/env bash
# The application starts without the libraries only some features use: libcurl,
# OpenSSL, libplist and GIO (with the GObject libraries it brings) are opened when first
# needed, so neither the program nor the libraries it needs at start name them.
set -euo pipefail
build=$1
for program in "$build/app/quillgate-gui" "$build/app/quillgate"; do
  [ -x "$program" ] || { echo "no $program"; exit 1; }
  found=$(ldd "$program" | grep -Eo 'lib(curl[^ ]*|ssl|crypto|plist[^ ]*|gio-2\.0|gobject-2\.0)\.so[^ ]*' || true)
  if [ -n "$found" ]; then
    echo "FAIL: $program loads at start: $found"
    exit 1
  fi
done
echo "ok"
