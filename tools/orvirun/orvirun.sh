#!/bin/sh
# orvirun: runs PROGRAM under liborvi_preload.so, so its virtual serial ports take any data
# size and parity and answer the modem-line calls (see orvirun(1)).
set -eu

usage() {
  cat <<'TEXT'
Usage: orvirun [--root DIR] [--] PROGRAM [ARGS...]
Runs PROGRAM with liborvi_preload.so preloaded, so that on the virtual serial ports
of ORVIDriver tcsetattr's data size and parity reach the line and TIOCMGET, TIOCMSET,
TIOCMBIS, TIOCMBIC and TIOCMIWAIT work.

  --root DIR    set ORVI_ROOT=DIR for PROGRAM (the same root as the driver's)
  --help        show this text
  --version     show the version

The library is taken beside this program's installed tree, else from the build tree
it lies in, else by name from the dynamic loader's path. ORVI_PRELOAD_LIBRARY names
another. Exit status: PROGRAM's own; 126 or 127 when it cannot be run; 2 for a usage
error; 1 when no library is found.
TEXT
}

while [ $# -gt 0 ]; do
  case "$1" in
    --root)
      [ $# -ge 2 ] || { echo "orvirun: --root needs a folder" >&2; exit 2; }
      [ -d "$2" ] || { echo "orvirun: $2: no such folder" >&2; exit 2; }
      ORVI_ROOT=$(cd "$2" && pwd)
      export ORVI_ROOT
      shift 2 ;;
    --root=*)
      dir=${1#--root=}
      [ -d "$dir" ] || { echo "orvirun: $dir: no such folder" >&2; exit 2; }
      ORVI_ROOT=$(cd "$dir" && pwd)
      export ORVI_ROOT
      shift ;;
    --help|-h) usage; exit 0 ;;
    --version) echo "orvirun @PROJECT_VERSION@"; exit 0 ;;
    --) shift; break ;;
    -*) echo "orvirun: unknown option $1 (see orvirun --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { usage >&2; exit 2; }

name=liborvi_preload.so
library=${ORVI_PRELOAD_LIBRARY:-}
if [ -z "$library" ]; then
  here=$(dirname "$(readlink -f "$0")")
  for candidate in "$here/../@ORVIRUN_LIBDIR@/$name" "$here/../lib/$name" \
                   "$here/../driver/preload/$name"; do
    if [ -f "$candidate" ]; then
      library=$(readlink -f "$candidate")
      break
    fi
  done
fi
if [ -z "$library" ]; then
  # Installed where the loader looks, it is found by its name alone.
  if ldconfig -p 2>/dev/null | grep -q "[[:space:]]$name "; then
    library=$name
  else
    echo "orvirun: $name not found (set ORVI_PRELOAD_LIBRARY)" >&2
    exit 1
  fi
fi
case "$library" in
  *[[:space:]:]*)
    # LD_PRELOAD splits its list at spaces and colons.
    echo "orvirun: cannot preload $library: its path holds a space or a colon" >&2
    exit 1 ;;
esac

LD_PRELOAD="$library${LD_PRELOAD:+ $LD_PRELOAD}"
export LD_PRELOAD
exec "$@"
