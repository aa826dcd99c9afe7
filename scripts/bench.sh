#!/usr/bin/env bash
# Measures ORVI2000 (ORVIDriver + ORVI2KService) against socat relaying a pty to TCP, on this
# machine, in one run, and prints the table. Installs what it needs (socat comes with
# scripts/deps.sh) and builds the programs it runs. See bench/README.md.
#
# Usage: scripts/bench.sh [--smoke] [--build-dir DIR] [--no-build] [-- ORVI_BENCH_OPTIONS...]
#   --smoke      tiny sizes: checks that every figure can be taken, in well under a minute
#   --build-dir  the build folder to use (default build/release)
#   --no-build   use the programs already built there (the test suite's smoke run does)
# ORVI_BUILD_JOBS caps the build's parallel jobs. Everything stays on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
smoke=0
do_build=1
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    --build-dir) build=$2; shift ;;
    --no-build) do_build=0 ;;
    --) shift; extra=("$@"); break ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
  esac
  shift
done

if [ "$do_build" = 1 ]; then
  scripts/deps.sh
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" >/dev/null
  else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target ORVI2KService ORVIDriver agsim orvi_bench \
    ${ORVI_BUILD_JOBS:+-j "$ORVI_BUILD_JOBS"}
fi

if ! socat=$(command -v socat); then
  echo "bench: socat is missing (scripts/deps.sh installs it)" >&2
  exit 1
fi

sizes=()
if [ "$smoke" = 1 ]; then
  sizes=(--transfer-kib 256 --round-trips 50 --idle-ports 3 --idle-seconds 1
         --many-ports 8 --many-kib 16)
fi

exec "$build/bench/orvi_bench" \
  --service "$build/Service/host/ORVI2KService" \
  --driver "$build/driver/orvidriver/ORVIDriver" \
  --agsim "$build/agsim/agsim" \
  --socat "$socat" \
  "${sizes[@]}" "${extra[@]}"
