#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each (default 60) under address + undefined sanitizers.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVI_FUZZ=ON -DORVI_BUILD_TESTS=OFF >/dev/null
cmake --build build/fuzz
status=0
for dir in fuzz/*/; do
  name=$(basename "$dir")
  exe=build/fuzz/fuzz/$name/$name
  [ -x "$exe" ] || continue
  work=build/fuzz/corpus/$name
  mkdir -p "$work"
  echo "== $name ($seconds s)"
  if ! "$exe" -max_total_time="$seconds" -print_final_stats=1 "$work" "$dir/corpus" 2>&1 | tail -8; then
    status=1
  fi
done
exit $status
