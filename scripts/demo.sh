#!/usr/bin/env bash
# The product on its embedded defaults: builds, seeds a configuration store under ORVI_ROOT
# (default: .orvi/demo in the checkout) with a port COM5 mapped to a Telnet line of the AG Server
# emulator that echoes what it receives, starts agsim, ORVI2KService and ORVIDriver, prints the
# port's path, shows a round trip through it, and keeps running until Ctrl-C or SIGTERM.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

scripts/deps.sh
scripts/build.sh release >/dev/null

export ORVI_ROOT=${ORVI_ROOT:-$top/.orvi/demo}
mkdir -p "$ORVI_ROOT"
ORVI_ROOT=$(cd "$ORVI_ROOT" && pwd)
export ORVI_ROOT
bin=$top/build/release
reg=$bin/tools/orvireg
logs=$ORVI_ROOT/logs
mkdir -p "$logs"
python=/usr/bin/python3  # Debian's, which has python3-serial

# --- the store ---
product='HKLM\SOFTWARE\Halvar Systems\ORVI2000\1.05'
ports='HKLM\SYSTEM\CurrentControlSet\Services\ORVI\Parameters'
"$reg" add "$product\\IPServerList" /f >/dev/null
"$reg" add "$product\\Defaults" /f >/dev/null
"$reg" add "$ports\\ORVI5" /v DosDevices /t REG_SZ /d COM5 /f >/dev/null
"$reg" add "$ports\\ORVI5" /v UseLineDefaults /t REG_DWORD /d 0 /f >/dev/null
"$reg" add "$ports\\ORVI5" /v ConnectTime /t REG_DWORD /d 30 /f >/dev/null
# The emulator frees a line at once: no wait before the connect (README: OpenWait).
"$reg" add "$ports\\ORVI5" /v OpenWait /t REG_DWORD /d 0 /f >/dev/null
# COM5 mapped to line "echo" of the emulator's server "agsim-dadi" over Telnet on port 20010
# (agsim/examples/demo.conf); the server's address comes from the IP server list.
"$reg" add "$product" /v COM5 /t REG_MULTI_SZ /s '|' \
  /d 'IP|Telnet|20010|1|????????|????????|????????|????????|1|agsim-dadi|echo|echo|' /f >/dev/null
"$reg" add "$product\\IPServerList" /v agsim-dadi /t REG_MULTI_SZ /s '|' /d '127.0.0.1|DADI' /f >/dev/null
echo "Configuration store: $ORVI_ROOT/registry.db"

# --- the programs; each is ended by its own pid ---
pids=()
stop_all() {
  trap - INT TERM EXIT
  echo
  echo "Stopping ORVIDriver, ORVI2KService and agsim"
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
}
trap 'stop_all; exit 0' INT TERM
trap 'stop_all' EXIT

# Waits up to ten seconds for a command to succeed while the process `pid` lives.
wait_for() {
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "demo: $what did not come up; see $logs" >&2
  return 1
}

rm -f "$ORVI_ROOT/agsim.ports"
"$bin/agsim/agsim" --ports-file "$ORVI_ROOT/agsim.ports" agsim/examples/demo.conf \
  >"$logs/agsim.out" 2>"$logs/agsim.log" &
pids+=($!)
wait_for "agsim (ports 20000-20025 on 127.0.0.1)" "${pids[-1]}" test -s "$ORVI_ROOT/agsim.ports"

ORVI_EVENT_LOG=$logs/events.log ORVI_NORVANE_TARGETS=127.0.0.1:20000 \
  ORVI_NORVANE_SERVER_PORT=20001 \
  "$bin/Service/host/ORVI2KService" 2>"$logs/service.log" &
pids+=($!)
wait_for "ORVI2KService" "${pids[-1]}" test -S "$ORVI_ROOT/run/ControlRead"

"$bin/driver/orvidriver/ORVIDriver" 2>"$logs/driver.log" &
pids+=($!)
port=$ORVI_ROOT/dev/COM5
wait_for "ORVIDriver" "${pids[-1]}" test -e "$port"

echo
echo "COM5 is ready: $port (-> $(readlink "$port"))"
echo

# --- a round trip through the port, as any serial application makes one ---
"$python" - "$port" "$bin/driver/orvidriver/ORVIDriver" <<'EOF'
import subprocess
import sys

import serial

path, driver = sys.argv[1], sys.argv[2]
with serial.Serial(path, baudrate=9600, timeout=15) as port:
    message = b"Hello through COM5\r\n"
    port.write(message)
    echo = port.read(len(message))
    print(f"sent     {message!r}")
    print(f"received {echo!r}  ({'round trip ok' if echo == message else 'round trip FAILED'})")
    print()
    subprocess.run([driver, "status", "COM5"], check=False)
EOF

echo
echo "Try it yourself, for example:"
echo "  $bin/tools/orvirun picocom -b 9600 $port   (Ctrl-A Ctrl-X leaves)"
echo "  $bin/tools/orvirun $python -m serial.tools.miniterm $port 9600"
echo "Logs: $logs.  Ctrl-C stops everything."
wait
