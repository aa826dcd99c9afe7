#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60) under address + undefined sanitizers.
# Usage: scripts/fuzz.sh [SECONDS]
# ORVI_FUZZ_BUILD_DIR picks the build folder (default build/fuzz); ORVI_BUILD_JOBS caps the
# build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${ORVI_FUZZ_BUILD_DIR:-build/fuzz}
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVI_FUZZ=ON -DORVI_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" ${ORVI_BUILD_JOBS:+-j "$ORVI_BUILD_JOBS"}
status=0
for dir in fuzz/*/; do
  name=$(basename "$dir")
  [ -f "$dir/CMakeLists.txt" ] || continue
  # A target is named after its folder, or after it with "_fuzz".
  exe=""
  for candidate in "$build/fuzz/$name/$name" "$build/fuzz/$name/${name}_fuzz"; do
    if [ -x "$candidate" ]; then exe=$candidate; break; fi
  done
  if [ -z "$exe" ]; then
    echo "== $name: no fuzz executable was built" >&2
    status=1
    continue
  fi
  work=$build/corpus/$name
  mkdir -p "$work"
  echo "== $name ($seconds s)"
  # Findings (crash-*, leak-*, timeout-*) land in the work folder, not the checkout.
  if ! "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" \
      "$work" "$dir/corpus" 2>&1 | tail -8; then
    status=1
  fi
done
exit $status
