#!/usr/bin/env bash
# Profiles our two programs during chosen bench figures: orvi_bench runs only those figures,
# ours only, and a profiler attaches to ORVI2KService and ORVIDriver for the length of each.
#
# Usage: bench/profile.sh MODE FIGURES [TRANSFER_KIB] [BUILD_DIR]
#   MODE     stat    CPU time and context switches of each program (perf stat, task-clock)
#            strace  system calls of each program, counted (strace -c -f)
#            record  where each program spends its CPU time (perf record -g, cpu-clock)
#   FIGURES  comma-separated orvi_bench figure keys (to-raw,from-raw,to-telnet,...)
# Results go to /tmp/orvi-profile/MODE/FIGURE.PROGRAM.*; the summary is printed.
# ORVI_PROFILE_PROGRAMS=DIR takes ORVI2KService, ORVIDriver and agsim from another build tree
# (an older commit's, for a before-and-after).
set -euo pipefail

if [ "${1:-}" = --hook ]; then
  # Called by orvi_bench: --hook MODE OUT begin|end FIGURE SERVICE_PID DRIVER_PID
  mode=$2 out=$3 when=$4 figure=$5 service=$6 driver=$7
  if [ "$when" = begin ]; then
    : >"$out/$figure.tracers"
    for pair in "service:$service" "driver:$driver"; do
      name=${pair%%:*} pid=${pair#*:}
      case "$mode" in
        stat)   perf stat -e task-clock,context-switches -p "$pid" -o "$out/$figure.$name.stat" & ;;
        strace) strace -c -f -p "$pid" -o "$out/$figure.$name.strace" 2>/dev/null & ;;
        record) perf record -q -e cpu-clock -g -p "$pid" -o "$out/$figure.$name.data" 2>/dev/null & ;;
      esac
      echo $! >>"$out/$figure.tracers"
    done
    sleep 1  # attached before the figure starts
  else
    while read -r pid; do kill -INT "$pid" 2>/dev/null || true; done <"$out/$figure.tracers"
    while read -r pid; do
      while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    done <"$out/$figure.tracers"
  fi
  exit 0
fi

mode=${1:?mode}
figures=${2:?figures}
kib=${3:-4096}
build=${4:-build/release}
cd "$(dirname "$0")/.."
out=/tmp/orvi-profile/$mode
rm -rf "$out" && mkdir -p "$out"
programs=${ORVI_PROFILE_PROGRAMS:-$build}
"$build/bench/orvi_bench" \
  --service "$programs/Service/host/ORVI2KService" \
  --driver "$programs/driver/orvidriver/ORVIDriver" \
  --agsim "$programs/agsim/agsim" \
  --ours-only --only "$figures" --transfer-kib "$kib" --round-trips 2000 \
  --hook "$PWD/bench/profile.sh --hook $mode $out"
for f in "$out"/*; do
  case "$f" in
    *.stat) echo "== $f"; grep -E "task-clock|context-switches|elapsed" "$f" ;;
    *.strace) echo "== $f"; head -n 25 "$f" ;;
    *.data) echo "== $f"; perf report -i "$f" --stdio --no-children --percent-limit 1.5 \
              --sort symbol 2>/dev/null | grep -E "^ +[0-9]" | head -n 30 ;;
  esac
done
