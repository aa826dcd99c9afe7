"""Opens a virtual port COUNT times in a row, as a short serial test does: open, write HELLO,
read 5 bytes with a 1 s timeout, close. The port is mapped to a line that echoes.

Exit code 0 and "hello: COUNT of COUNT" when HELLO came back on every open.
"""
import sys

import serial


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    good = 0
    for i in range(count):
        with serial.Serial(path, 9600, timeout=1) as port:
            port.write(b"HELLO")
            back = port.read(5)
        if back == b"HELLO":
            good += 1
        else:
            print(f"open {i + 1}: got {back!r}")
    print(f"hello: {good} of {count}")
    sys.exit(0 if good == count else 1)


if __name__ == "__main__":
    main()
