"""A pyserial application on a virtual port whose far end answers every byte with itself.

Opens the port at 19200 8N1, writes and reads back every byte value, reconfigures to 115200
while open, and does it again. Exit code 0 and "pyserial round trip: ok" when all came back.
"""
import sys

import serial


def round_trip(port, data):
    port.reset_input_buffer()
    port.write(data)
    port.flush()
    back = port.read(len(data))
    if back != data:
        sys.exit(f"got {len(back)} bytes back of {len(data)}; first difference at "
                 f"{next((i for i, (a, b) in enumerate(zip(back, data)) if a != b), len(back))}")


def main():
    port = serial.Serial(sys.argv[1], baudrate=19200, bytesize=serial.EIGHTBITS,
                         parity=serial.PARITY_NONE, stopbits=serial.STOPBITS_ONE, timeout=10)
    round_trip(port, bytes(range(256)) * 4)
    port.baudrate = 115200
    round_trip(port, b"reconfigured\r\n" + bytes(range(255, -1, -1)))
    if port.baudrate != 115200:
        sys.exit("the rate did not stay")
    port.close()
    print("pyserial round trip: ok")


if __name__ == "__main__":
    main()
