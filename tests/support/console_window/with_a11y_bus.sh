#!/usr/bin/env bash
# Inside dbus-run-session: start the accessibility bus (Qt watches for it but does not start
# it), then run the command.
set -euo pipefail
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
  >/dev/null
exec "$@"
