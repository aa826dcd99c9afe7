"""A pyserial application that needs the preload library: 7 data bits, even parity and the
modem lines on a virtual port mapped to an echo line.

Without the library the open fails (a pseudo-terminal keeps 8N1, so tcsetattr reports EINVAL)
and reading CTS fails (no TIOCMGET). Prints "7E1 round trip: ok" and exits 0 when the line's
echo came back and the modem lines answered.
"""
import os
import sys

import serial


def main():
    if "liborvi_preload.so" not in os.environ.get("LD_PRELOAD", ""):
        sys.exit("LD_PRELOAD does not name liborvi_preload.so")
    message = sys.argv[2].encode() + b"\r\n"
    port = serial.Serial(sys.argv[1], baudrate=9600, bytesize=serial.SEVENBITS,
                         parity=serial.PARITY_EVEN, timeout=15)
    port.write(message)
    back = port.read(len(message))
    if back != message:
        sys.exit(f"sent {message!r}, got {back!r}")
    # The echo line's plug ties RTS to CTS: the line's state comes back through TIOCMGET.
    print(f"CTS {port.cts} DSR {port.dsr} CD {port.cd}")
    port.close()
    print("7E1 round trip: ok")


if __name__ == "__main__":
    main()
