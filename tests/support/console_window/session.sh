#!/usr/bin/env bash
# Runs a command the way the console's real-window tests need it:
#   - in a private network namespace (`unshare --net` as root, `unshare -rn` otherwise) with lo up
#     and the test address 10.1.2.3/8 on lo, so servers may live at a non-loopback address and
#     nothing leaves the machine;
#   - on a fresh Xvfb display (picked with -displayfd), 1280x800;
#   - in a private D-Bus session with the accessibility bus started, and Qt's accessibility on.
# The command sees DISPLAY, XDG_RUNTIME_DIR, QT_QPA_PLATFORM=xcb,
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 and ORVI_TEST_ADDRESS=10.1.2.3. Its exit status is ours.
# Usage: session.sh [--host-network] COMMAND [ARG...]
#   --host-network  stay in this machine's network (to look at servers already running on its
#                   loopback, such as scripts/demo.sh's); no test address then.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
test_address=10.1.2.3
if [ "${1:-}" = "--host-network" ]; then
  shift
  export ORVI_WINDOW_NETNS=host
fi

if [ -z "${ORVI_WINDOW_NETNS:-}" ]; then
  export ORVI_WINDOW_NETNS=1
  if [ "$(id -u)" -eq 0 ]; then
    exec unshare --net -- "$0" "$@"
  else
    exec unshare -rn -- "$0" "$@"
  fi
fi

if [ "$ORVI_WINDOW_NETNS" != host ]; then
  ip link set lo up
  ip addr add "$test_address/8" dev lo
  export ORVI_TEST_ADDRESS=$test_address
fi

runtime=$(mktemp -d "${TMPDIR:-/tmp}/orvi-window-XXXXXX")
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT

# Two servers starting at once can race on compiling their keymap, and one of them exits
# ("Failed to compile keymap"); a server that did not start is started again.
mkfifo "$runtime/displayfd"
display=
for attempt in 1 2 3; do
  Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$runtime/displayfd" \
    >"$runtime/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if read -r -t 20 display <"$runtime/displayfd" && [ -n "$display" ]; then
    break
  fi
  display=
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
  echo "session.sh: Xvfb did not start (attempt $attempt)" >&2
  cat "$runtime/xvfb.log" >&2 || true
done
[ -n "$display" ] || exit 1
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0

set +e
dbus-run-session -- "$here/with_a11y_bus.sh" "$@"
status=$?
set -e
exit $status
