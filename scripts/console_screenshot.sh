#!/usr/bin/env bash
# Writes docs/console.png: ORVI2000 after its first search against agsim, showing the servers
# with their login states and a server's lines. Runs the console's window test in its private
# session (Xvfb, accessibility bus, network namespace) and keeps the picture it takes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja >/dev/null
cmake --build build/release --target ORVI2000 agsim orvireg >/dev/null
mkdir -p docs
tests/support/console_window/session.sh /usr/bin/python3 tests/console/window/search_window_test.py \
  "$(pwd)/build/release" "$(pwd)" "$(pwd)/docs/console.png" 2>/dev/null
echo "wrote docs/console.png"
