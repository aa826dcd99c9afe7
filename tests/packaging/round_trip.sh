#!/usr/bin/env bash
# A round trip through COM5 as the demo makes one, with the programs named by the caller:
# agsim with an echo line, ORVI2KService and ORVIDriver on a fresh ORVI_ROOT under WORK,
# then pyserial and picocom under orvirun (7 data bits, even parity: only the preload
# library makes that work), then the session lines of the event log.
#
# Usage: AGSIM=... SERVICE=... DRIVER=... ORVIREG=... ORVIRUN=... round_trip.sh [WORK]
# WORK must be a new folder; without it one is made in TMPDIR and removed after a success.
# Exits 0 when everything came back and the log holds what it must; prints why otherwise.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -ge 1 ]; then
  work=$1
  [ ! -e "$work" ] || { echo "round trip: $work exists already" >&2; exit 2; }
  mkdir -p "$work"
  own_work=0
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/orvi-round-trip-XXXXXX")
  own_work=1
fi
python=/usr/bin/python3  # Debian's, which has python3-serial
password=s3cretpw

export ORVI_ROOT=$work/orvi
logs=$work/logs
mkdir -p "$ORVI_ROOT" "$logs"
events=$logs/events.log

pids=()
stop_all() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  pids=()
}
fail() {
  echo "round trip: $*" >&2
  for f in "$logs"/*; do echo "--- $f" >&2; tail -20 "$f" >&2; done
  stop_all
  echo "round trip: everything is in $work" >&2
  exit 1
}
trap stop_all EXIT

# Up to 20 s for a command to succeed while the process `pid` lives.
wait_for() {
  local what=$1 pid=$2
  shift 2
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "$what did not come up"
}

# --- agsim: one echo line on a port the system chooses ---
cat >"$work/agsim.conf" <<'CONF'
[agsim]
discovery = off

[server agsim-dadi]
type = DADI
port = 0

[line agsim-dadi echo]
general = echo
telnet = 0
raw = 0
CONF
"$AGSIM" --ports-file "$work/agsim.ports" "$work/agsim.conf" >"$logs/agsim.out" 2>"$logs/agsim.log" &
pids+=($!)
wait_for agsim "${pids[-1]}" test -s "$work/agsim.ports"
telnet_port=$(awk '$1 == "line" && $4 == "echo" && $5 == "telnet" { split($6, a, ":"); print a[2] }' \
  "$work/agsim.ports")
[ -n "$telnet_port" ] || fail "no Telnet port in $work/agsim.ports"

# --- the store: COM5 mapped to the echo line; a login that must never be logged ---
product='HKLM\SOFTWARE\Halvar Systems\ORVI2000\1.05'
ports='HKLM\SYSTEM\CurrentControlSet\Services\ORVI\Parameters'
{
  "$ORVIREG" add "$product\\IPServerList" /v agsim-dadi /t REG_MULTI_SZ /s '|' /d '127.0.0.1|DADI' /f
  "$ORVIREG" add "$ports\\ORVI5" /v DosDevices /t REG_SZ /d COM5 /f
  "$ORVIREG" add "$ports\\ORVI5" /v UseLineDefaults /t REG_DWORD /d 0 /f
  "$ORVIREG" add "$ports\\ORVI5" /v ConnectTime /t REG_DWORD /d 30 /f
  "$ORVIREG" add "$product" /v COM5 /t REG_MULTI_SZ /s '|' \
    /d "IP|Telnet|$telnet_port|1|????????|????????|joe|$password|1|agsim-dadi|echo|echo|" /f
} >"$logs/orvireg.log" 2>&1 || fail "orvireg could not write the store"

# --- the service and the driver ---
ORVI_EVENT_LOG=$events "$SERVICE" 2>"$logs/service.log" &
pids+=($!)
wait_for ORVI2KService "${pids[-1]}" test -S "$ORVI_ROOT/run/ControlRead"
"$DRIVER" 2>"$logs/driver.log" &
pids+=($!)
port=$ORVI_ROOT/dev/COM5
wait_for ORVIDriver "${pids[-1]}" test -e "$port"

# --- applications under orvirun ---
"$ORVIRUN" --root "$ORVI_ROOT" "$python" "$here/serial_7e1.py" "$port" "through COM5" \
  >"$logs/pyserial.out" 2>&1 || fail "pyserial under orvirun failed"
grep -q "7E1 round trip: ok" "$logs/pyserial.out" || fail "pyserial saw no round trip"

# picocom wants a terminal: script(1) gives it one. It sends what it reads and exits after
# 8 s of quiet (the open alone takes 2 s).
if command -v picocom >/dev/null && command -v script >/dev/null; then
  (sleep 1; printf 'picocom line\r') |
    timeout 30 script -qec "\"$ORVIRUN\" --root \"$ORVI_ROOT\" picocom -q -b 9600 -d 7 -y e -x 8000 \"$port\"" \
      /dev/null >"$logs/picocom.out" 2>&1 || fail "picocom under orvirun failed"
  grep -q "picocom line" "$logs/picocom.out" || fail "picocom saw no echo"
  sessions=2
else
  echo "round trip: picocom or script missing, only pyserial ran" >&2
  sessions=1
fi

"$DRIVER" status COM5 >"$logs/status.out" 2>&1 || fail "ORVIDriver status failed"

# --- the event log: per session one open line (server and line) and one close line (bytes) ---
wait_closed() { [ "$(grep -c 'COM5: closed by the application' "$events")" -ge "$sessions" ]; }
wait_for "the close lines" "${pids[1]}" wait_closed
opens=$(grep -c "COM5: Telnet to agsim-dadi:$telnet_port (echo), connected in [0-9.]* s" "$events" || true)
[ "$opens" = "$sessions" ] || fail "$opens open lines for $sessions sessions"
grep -q "COM5: closed by the application after [0-9.]* s, 14 bytes to the line, 14 from it" \
  "$events" || fail "no close line with the pyserial session's 14 bytes each way"
closes=$(grep -c "COM5: closed by the application" "$events" || true)
[ "$closes" = "$sessions" ] || fail "$closes close lines for $sessions sessions"
if grep -q -e "$password" -e joe -e "through COM5" -e "picocom line" "$events"; then
  fail "the event log holds a login, a password or line data"
fi
stop_all
grep -q "'Service Stopped'" "$events" || fail "the service did not stop in order"
echo "round trip: ok ($sessions sessions)"
[ "$own_work" = 0 ] || rm -rf "$work"
