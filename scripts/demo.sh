#!/usr/bin/env bash
# The product on its embedded defaults. Today: builds, creates a configuration store under
# ORVI_ROOT (default: .orvi/demo in the checkout) with the product's keys and one example port,
# and shows it with orvireg.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

scripts/deps.sh
scripts/build.sh release >/dev/null

export ORVI_ROOT=${ORVI_ROOT:-$top/.orvi/demo}
mkdir -p "$ORVI_ROOT"
bin=$top/build/release
reg=$bin/tools/orvireg

product='HKLM\SOFTWARE\Halvar Systems\ORVI2000\1.05'
ports='HKLM\SYSTEM\CurrentControlSet\Services\ORVI\Parameters'

"$reg" add "$product\\IPServerList" /f >/dev/null
"$reg" add "$product\\Defaults" /f >/dev/null
"$reg" add "$ports\\ORVI5" /v DosDevices /t REG_SZ /d COM5 /f >/dev/null
"$reg" add "$ports\\ORVI5" /v UseLineDefaults /t REG_DWORD /d 0 /f >/dev/null
"$reg" add "$ports\\ORVI5" /v ConnectTime /t REG_DWORD /d 30 /f >/dev/null
# COM5 mapped to line "echo" of the emulator's server "agsim-dadi" over Telnet on port 2001.
"$reg" add "$product" /v COM5 /t REG_MULTI_SZ /s '|' \
  /d 'IP|Telnet|2001|1|????????|????????|????????|????????|1|agsim-dadi|echo|echo|' /f >/dev/null
"$reg" add "$product\\IPServerList" /v agsim-dadi /t REG_MULTI_SZ /s '|' /d '127.0.0.1|DADI' /f >/dev/null

echo "Configuration store: $ORVI_ROOT/registry.db"
"$reg" query 'HKLM' /s
