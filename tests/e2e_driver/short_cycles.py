"""Opens a virtual port, writes a byte and closes it after HOLD seconds, CYCLES times in a row
(earlier sessions still opening or closing meanwhile), then runs the loopback-plug checks with
an ordinary pyserial open.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loopback_plug  # noqa: E402


def main():
    path, cycles, hold = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    for i in range(cycles):
        fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        os.write(fd, b"%d" % (i % 10))
        time.sleep(hold)
        os.close(fd)
    print(f"cycles: {cycles} done")
    sys.argv = [sys.argv[0], path]
    loopback_plug.main()


if __name__ == "__main__":
    main()
