#!/usr/bin/env bash
# Builds the Debian packages of ORVI2000 with CPack: a release build without the tests in
# build/package, the packages in build/packages (or --out DIR), then lists what each holds.
#   orvi2000-common   orvireg and the system folders
#   orvi2000-service  ORVI2KService, ORVI2KSVC.service
#   orvi2000-driver   ORVIDriver, ORVI.service
#   orvi2000-preload  liborvi_preload.so, orvirun
#   orvi2000-agsim    the AG Server emulator
#   orvi2000-console  ORVI2000, when the tree has the console
# Installing them starts nothing: see the README for enabling the units.
#
# Usage: scripts/package.sh [--out DIR]
# ORVI_BUILD_JOBS caps the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/packages
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
  shift
done

scripts/deps.sh
build=build/package
args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVI_BUILD_TESTS=OFF)
if command -v ccache >/dev/null; then args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build" -G Ninja "${args[@]}" >/dev/null
cmake --build "$build" ${ORVI_BUILD_JOBS:+-j "$ORVI_BUILD_JOBS"}
mkdir -p "$out"
rm -f "$out"/orvi2000-*.deb
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"
for deb in "$out"/orvi2000-*.deb; do
  echo "== $deb"
  dpkg-deb -f "$deb" Depends
  dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { print "   " $6 }'
done
