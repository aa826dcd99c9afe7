"""A serial test program for a port with a loopback plug (TX to RX, RTS to CTS, DTR to DSR and
DCD): data comes back, and each output line shows on the input it is wired to.

Exit code 0 and "loopback plug: all checks passed" when every check held.
"""
import sys
import time

import serial

WAIT_S = 10


def wait_for(what, predicate):
    end = time.monotonic() + WAIT_S
    while not predicate():
        if time.monotonic() > end:
            sys.exit(f"loopback plug: FAILED: {what}")
        time.sleep(0.02)
    print(f"loopback plug: {what}: ok")


def main():
    try:
        port = serial.Serial(sys.argv[1], baudrate=9600, bytesize=serial.SEVENBITS,
                             parity=serial.PARITY_EVEN, stopbits=serial.STOPBITS_ONE, timeout=10)
    except (serial.SerialException, OSError) as e:
        sys.exit(f"loopback plug: FAILED: open 7E1: {e}")
    try:
        port.write(b"loop")
        if port.read(4) != b"loop":
            sys.exit("loopback plug: FAILED: data does not come back")
        print("loopback plug: data: ok")
        port.rts = False
        wait_for("CTS off with RTS off", lambda: not port.cts)
        port.rts = True
        wait_for("CTS on with RTS on", lambda: port.cts)
        port.dtr = False
        wait_for("DSR and DCD off with DTR off", lambda: not port.dsr and not port.cd)
        port.dtr = True
        wait_for("DSR and DCD on with DTR on", lambda: port.dsr and port.cd)
    except (serial.SerialException, OSError) as e:
        sys.exit(f"loopback plug: FAILED: {e}")
    port.close()
    print("loopback plug: all checks passed")


if __name__ == "__main__":
    main()
