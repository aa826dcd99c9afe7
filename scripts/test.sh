#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the normal build, then the
# address + undefined-behaviour sanitizer build. Exits non-zero on any failure.
# ORVI_TEST_SANITIZE=0 skips the sanitizer pass (for a quick local run).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)
status=0

run_tree() {
  local flavour=$1
  echo "== build ($flavour)"
  scripts/build.sh "$flavour"
  echo "== tests ($flavour)"
  if ctest --test-dir "build/$flavour" --output-on-failure -j "$jobs" --timeout 600; then
    return
  fi
  # A few process tests still lose a race on a loaded machine now and then (named in the
  # README's "Known flaky tests"). Each failed test gets one more run, alone, and is reported
  # by name either way, so a flake stays visible and a real fault still fails the run.
  echo "== tests ($flavour): these failed and run once more, alone:"
  sed 's/^[0-9]*:/  /' "build/$flavour/Testing/Temporary/LastTestsFailed.log"
  if ! ctest --test-dir "build/$flavour" --output-on-failure --rerun-failed --timeout 600; then
    status=1
  else
    echo "== tests ($flavour): FLAKY (passed on the second run): see above"
  fi
}

run_tree release
if [ "${ORVI_TEST_SANITIZE:-1}" != "0" ]; then
  # Qt and fontconfig keep caches for the life of a process; tests/support/lsan_qt.supp names them.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$(pwd)/tests/support/lsan_qt.supp \
    run_tree asan
fi

if [ $status -ne 0 ]; then
  echo "== FAILED"
else
  echo "== all tests passed"
fi
exit $status
