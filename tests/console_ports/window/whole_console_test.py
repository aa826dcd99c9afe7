"""The whole console in one run, as a user would drive it, with agsim, ORVI2KService and
ORVIDriver running: from a store with only the product keys, set the default login, add COM5
(unmapped) and COM6 (Direct, Raw, to the echo line's raw port) in the port dialog, map COM5 to
agsim-dadi's echo line through the list (Ctrl+M, Telnet), open both ports and get the bytes back,
then unmap COM5, delete it, delete all ports, and see the store empty of them.
Runs inside tests/support/console_window/session.sh.
Usage: whole_console_test.py BUILD_DIR SOURCE_DIR [SCREENSHOT_FOLDER]"""

import os
import subprocess
import sys
import tempfile

build_dir, source_dir = sys.argv[1], sys.argv[2]
shots = sys.argv[3] if len(sys.argv) > 3 else None
sys.path.insert(0, os.path.join(source_dir, "tests", "support", "console_window"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_window as cw  # noqa: E402
import agsim_setup  # noqa: E402
import port_steps as ps  # noqa: E402

failures = []
Q8 = b"????????"


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)


def echo_raw_port(root):
    with open(os.path.join(root, "agsim-loopback.ports")) as f:
        for line in f:
            words = line.split()
            if words[:5] == ["line", "agsim-dadi", "echo", "echo", "raw"]:
                return words[5].rsplit(":", 1)[1]
    raise RuntimeError("agsim-dadi's echo line has no raw port")


ROUND_TRIP = """
import sys, serial
with serial.Serial(sys.argv[1], 9600, timeout=20) as port:
    message = sys.argv[2].encode() + b"\\r\\n"
    port.write(message)
    got = port.read(len(message))
    sys.exit(0 if got == message else 1)
"""


def round_trip(root, port):
    done = subprocess.run(["/usr/bin/python3", "-c", ROUND_TRIP,
                           os.path.join(root, "dev", port), f"hello through {port}"],
                          timeout=60)
    return done.returncode == 0


with tempfile.TemporaryDirectory(prefix="orvi-whole-console-") as root:
    store = ps.Store(build_dir, root)
    store.install_product_keys()
    address = os.environ["ORVI_TEST_ADDRESS"]
    servers = agsim_setup.start_demo_servers(build_dir, root, address)
    raw_port = echo_raw_port(root)
    env = dict(os.environ, ORVI_ROOT=root, ORVI_NORVANE_TARGETS=servers.discovery,
               ORVI_NORVANE_DISCOVERY_MS="300", ORVI_EVENT_LOG=os.path.join(root, "events.log"))
    service = driver = console = None
    try:
        service = ps.start(os.path.join(build_dir, "Service", "host", "ORVI2KService"), env,
                           os.path.join(root, "service.log"),
                           lambda: os.path.exists(os.path.join(root, "run", "ControlRead")),
                           "ORVI2KService")
        driver = ps.start(os.path.join(build_dir, "driver", "orvidriver", "ORVIDriver"), env,
                          os.path.join(root, "driver.log"), lambda: True, "ORVIDriver")
        console = cw.Console(os.path.join(build_dir, "console", "app", "ORVI2000"), env,
                             os.path.join(root, "console.log"))
        ps.first_search_over(console)

        # Servers > Default Login...: demo/demo.
        cw.press(console.wid, "alt+s")
        cw.press(console.wid, "Down", "Return")
        wid = cw.window_id("^UserName & Password Required$")
        cw.xdotool("type", "--delay", "100", "demo")
        cw.press(wid, "Tab")
        cw.xdotool("type", "--delay", "100", "demo")
        cw.press(wid, "Return")
        cw.wait_for(lambda: ps.window_gone("UserName & Password Required"), 15,
                    what="the default login dialog to end")
        got = store.bytes(ps.PRODUCT + "\\Defaults", "Defaults")
        check(got == Q8 + b"\0" + Q8 + b"\0demo\0demo\0\0\0", f"default login {got!r}")

        # Ctrl+A: COM5 without a mapping, then COM6 Direct over Raw to the echo line.
        console.select_tree_item("Virtual Ports")
        cw.press(console.wid, "ctrl+a")
        wid = cw.window_id("^Add New Port$")
        ps.choose_com(wid, 4)  # COM5
        cw.press(wid, "Return")
        cw.wait_for(lambda: store.bytes(ps.PARAMETERS + "\\ORVI5", "DosDevices") == b"COM5\0",
                    15, what="COM5 in the store")
        check(store.bytes(ps.PRODUCT, "COM5") is None, "COM5 got a mapping")
        cw.click(console.named("Add New Port", role="dialog"))
        ps.choose_com(wid, 4)  # COM1..COM4, then COM6: COM5 is no longer offered
        ps.click_named(console, "Direct", "radio button")
        ps.click_named(console, "Raw", "radio button")
        ps.type_into(console, wid, "Server Name/ IP address", "127.0.0.1")
        ps.type_into(console, wid, "Port No", raw_port)
        if shots:
            cw.screenshot(os.path.join(shots, "port-dialog-direct.png"), wid)
        cw.press(wid, "Return")
        cw.wait_for(lambda: store.bytes(ps.PRODUCT, "COM6") is not None, 15,
                    what="COM6's mapping")
        got = store.bytes(ps.PRODUCT, "COM6")
        want = (b"IP\0Raw\0" + raw_port.encode() + b"\0" + b"1\0" + (Q8 + b"\0") * 4 +
                b"2\x00127.0.0.1\0\0\0")
        check(got == want, f"COM6 mapping {got!r}, want {want!r}")
        cw.click(console.named("Close", role="push button"))
        ps.answer(console, "Yes", "Do you want to restart now?")
        cw.wait_for(lambda: ps.window_gone("Add New Port"), 10, what="the port dialog to close")

        # The list: agsim-dadi's lines; the echo line, Ctrl+M, Telnet to its port.
        ps.select_server(console, "IP Servers", "agsim-dadi")
        echo = cw.wait_for(lambda: cw.row_named(console.list(), "echo"), 15,
                           what="the echo line in the list")
        cw.click(echo)
        cw.press(console.wid, "ctrl+m")
        wid = cw.window_id("^Map To Port$")
        ports = cw.wait_for(lambda: cw.find(console.named("Map To Port", role="dialog"),
                                            role="combo box"), what="the port list")
        check(ports.name == "COM5", f"the port list starts at {ports.name!r}, not COM5")
        ps.click_named(console, "Telnet", "radio button")
        ps.type_into(console, wid, "Port No", servers.echo_telnet_port)
        if shots:
            cw.screenshot(os.path.join(shots, "map-to-port.png"), wid)
        cw.press(wid, "Return")
        cw.wait_for(lambda: ps.window_gone("Map To Port"), 10, what="Map To Port to close")
        got = store.bytes(ps.PRODUCT, "COM5")
        want = (b"IP\0Telnet\0" + servers.echo_telnet_port.encode() + b"\0" + b"1\0" +
                Q8 + b"\0" + Q8 + b"\0demo\0demo\0" + b"1\0agsim-dadi\0echo\0echo\0\0\0")
        check(got == want, f"COM5 mapping {got!r}, want {want!r}")

        # Both ports carry bytes to the echo line and back (no open wait: faster, same path).
        for port in ("COM5", "COM6"):
            store.reg("add", f"HKLM\\{ps.PARAMETERS}\\ORVI{port[3:]}", "/v", "OpenWait", "/t",
                      "REG_DWORD", "/d", "0", "/f")
            cw.wait_for(lambda: os.path.islink(os.path.join(root, "dev", port)), 15,
                        what=f"{port}'s link")
            check(round_trip(root, port), f"no echo through {port}")

        # Unmap COM5, delete it, then delete all ports.
        console.select_tree_item("Virtual Ports")
        cw.press(console.wid, "Right")
        console.select_tree_item("COM5")
        cw.press(console.wid, "ctrl+u")
        ps.answer(console, "Yes", "Do you really want to unmap this port?")
        cw.wait_for(lambda: store.bytes(ps.PRODUCT, "COM5") is None, 10, what="COM5 unmapped")
        check(store.key_exists(ps.PARAMETERS + "\\ORVI5"), "unmapping deleted COM5")
        cw.press(console.wid, "Right")
        console.select_tree_item("COM5")
        cw.press(console.wid, "ctrl+d")
        ps.answer(console, "Yes", "Do you really want to remove port COM5 ?")
        cw.wait_for(lambda: not store.key_exists(ps.PARAMETERS + "\\ORVI5"), 10,
                    what="COM5 deleted")
        cw.press(console.wid, "alt+p")
        cw.press(console.wid, "l")
        ps.answer(console, "Yes", "Are you sure you want to delete all virtual ports ?")
        cw.wait_for(lambda: not store.key_exists(ps.PARAMETERS + "\\ORVI6"), 10,
                    what="COM6 deleted")
        for port in ("COM5", "COM6"):
            check(store.bytes(ps.PRODUCT, port) is None, f"{port}'s mapping is still stored")
            check(store.bytes(ps.SERIALCOMM, "ORVI" + port[3:]) is None,
                  f"{port}'s serial device map entry is still there")
            try:
                cw.wait_for(lambda: not os.path.lexists(os.path.join(root, "dev", port)), 15,
                            what=f"{port}'s link to go")
            except cw.Timeout:
                check(False, f"{port}'s link is still there")
    finally:
        if console is not None:
            console.close()
        ps.stop(driver)
        ps.stop(service)
        servers.stop()

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("whole console: all checks passed")
