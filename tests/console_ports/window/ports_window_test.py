"""ORVI2000 in a real window with ORVIDriver running: from a freshly installed store (no port
keys' parent, no serial device map), create COM7 through Ctrl+A and see ORVI7 with its values and
its mapping in the store and $ORVI_ROOT/dev/COM7 appear without restarting the driver; close with
the restart question; then delete COM7 through Ctrl+D and see its key, its mapping, its link and
its serial device map entry go. Runs inside tests/support/console_window/session.sh.
Usage: ports_window_test.py BUILD_DIR SOURCE_DIR [PORT_DIALOG_SCREENSHOT]"""

import os
import sys
import tempfile

build_dir, source_dir = sys.argv[1], sys.argv[2]
screenshot_path = sys.argv[3] if len(sys.argv) > 3 else None
sys.path.insert(0, os.path.join(source_dir, "tests", "support", "console_window"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import console_window as cw  # noqa: E402
import port_steps as ps  # noqa: E402

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)


with tempfile.TemporaryDirectory(prefix="orvi-ports-window-") as root:
    store = ps.Store(build_dir, root)
    store.install_product_keys()
    env = dict(os.environ, ORVI_ROOT=root, ORVI_NORVANE_TARGETS="",
               ORVI_NORVANE_DISCOVERY_MS="300")
    link = os.path.join(root, "dev", "COM7")
    driver = ps.start(os.path.join(build_dir, "driver", "orvidriver", "ORVIDriver"), env,
                      os.path.join(root, "driver.log"),
                      lambda: os.path.isdir(os.path.join(root, "run")) or True, "ORVIDriver")
    console = None
    try:
        console = cw.Console(os.path.join(build_dir, "console", "app", "ORVI2000"), env,
                             os.path.join(root, "console.log"))
        ps.first_search_over(console)
        console.select_tree_item("Virtual Ports")

        cw.press(console.wid, "ctrl+a")
        wid = cw.window_id("^Add New Port$")
        ps.choose_com(wid, 6)  # COM1 .. COM7: every name is free
        ps.type_into(console, wid, "Connect Time (secs)", "30")
        ps.click_named(console, "IP", "check box")
        ps.click_named(console, "Telnet", "radio button")
        ps.type_into(console, wid, "Port No", "20010")
        if screenshot_path:
            cw.screenshot(screenshot_path, wid)
        cw.press(wid, "Return")  # the default button, "&Add"

        try:
            cw.wait_for(lambda: store.bytes(ps.PARAMETERS + "\\ORVI7", "DosDevices") == b"COM7\0",
                        15, what="ORVI7 in the store")
        except cw.Timeout:
            check(False, "ORVI7 was not created")
        check(store.dword(ps.PARAMETERS + "\\ORVI7", "UseLineDefaults") == 0, "UseLineDefaults")
        check(store.dword(ps.PARAMETERS + "\\ORVI7", "ConnectTime") == 30, "ConnectTime")
        got = store.bytes(ps.PRODUCT, "COM7")
        want = (b"IP\0Telnet\x0020010\x001\0????????\0????????\0????????\0????????\0"
                b"1\0\0\0\0\0\0")
        check(got == want, f"mapping {got!r}, want {want!r}")
        try:
            cw.wait_for(lambda: os.path.islink(link), 15, what="the driver's COM7 link")
        except cw.Timeout:
            check(False, "ORVIDriver made no COM7 link without a restart")
        check(store.bytes(ps.SERIALCOMM, "ORVI7") == b"COM7\0",
              "the driver listed no ORVI7 in the serial device map")

        # The dialog stays for the next port; "Close" asks about the restart.
        close = console.named("Close", role="push button")
        cw.click(close)
        texts = ps.answer(console, "Yes", "Do you want to restart now?")
        check(any("only after the System is restarted" in t for t in texts), f"question {texts}")
        cw.wait_for(lambda: ps.window_gone("Add New Port"), 10, what="the dialog to close")
        check(driver.poll() is None, "the driver's reload ended it")
        check(os.path.islink(link), "COM7's link went after Close")

        # Ctrl+D on COM7 (under "Virtual Ports", opened with the Right key), answered Yes.
        console.select_tree_item("Virtual Ports")
        cw.press(console.wid, "Right")
        console.select_tree_item("COM7")
        cw.press(console.wid, "ctrl+d")
        ps.answer(console, "Yes", "Do you really want to remove port COM7 ?")
        try:
            cw.wait_for(lambda: not store.key_exists(ps.PARAMETERS + "\\ORVI7"), 10,
                        what="ORVI7 to go")
        except cw.Timeout:
            check(False, "ORVI7 is still in the store")
        check(store.bytes(ps.PRODUCT, "COM7") is None, "COM7's mapping is still stored")
        try:
            cw.wait_for(lambda: not os.path.lexists(link), 15, what="the COM7 link to go")
        except cw.Timeout:
            check(False, "the COM7 link is still there")
        check(store.bytes(ps.SERIALCOMM, "ORVI7") is None, "the serial device map keeps ORVI7")
        check(cw.row_named(console.tree(), "COM7") is None, "COM7 is still in the tree")
    finally:
        if console is not None:
            console.close()
        ps.stop(driver)

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("ports window: all checks passed")
