"""Mapping a server's line from the list in a real window: dragging the line onto a port's text
in the tree, and the line's context menu with its port submenu, each through "Map To Port"; the
mapping records are read back from the store. Runs inside session.sh.
Usage: line_mapping_window_test.py BUILD_DIR SOURCE_DIR"""

import os
import sys
import tempfile
import time

build_dir, source_dir = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(source_dir, "tests", "support", "console_window"))
import console_window as cw  # noqa: E402
import agsim_setup  # noqa: E402

PRODUCT = "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05"
Q8 = b"????????"
checks = cw.Checks()
check = checks.check


def show_lines(console, server):
    rows = cw.table_rows(console.tree())
    names = [cells[0] for cells, _ in rows]
    cw.click(cw.cell(console.tree(), names.index("IP Servers") + 1 + 0))
    cw.wait_for(lambda: cw.row_named(console.list(), "echo"), 15, what=f"{server}'s lines")


def map_in_dialog(console):
    """Presses Map in "Map To Port"; returns the port it offered."""
    dialog = cw.wait_for(lambda: cw.find(console.app, name="Map To Port", role="dialog"), 15,
                         what="Map To Port")
    port = cw.wait_for(lambda: cw.find(dialog, role="combo box"), what="its port list").name
    cw.click(cw.wait_for(lambda: cw.find(dialog, name="Map", role="push button"), what="Map"))
    cw.wait_for(lambda: cw.find(console.app, name="Map To Port", role="dialog") is None, 10,
                what="Map To Port to close")
    return port


with tempfile.TemporaryDirectory(prefix="orvi-line-mapping-") as root:
    servers = agsim_setup.start_demo_servers(build_dir, root, os.environ["ORVI_TEST_ADDRESS"])
    try:
        agsim_setup.seed_store(build_dir, root, os.environ["ORVI_TEST_ADDRESS"],
                               servers.echo_telnet_port)
        env = dict(os.environ, ORVI_ROOT=root, ORVI_NORVANE_TARGETS=servers.discovery,
                   ORVI_NORVANE_DISCOVERY_MS="300")
        console = cw.Console(os.path.join(build_dir, "console", "app", "ORVI2000"), env,
                             os.path.join(root, "console.log"))
        try:
            cw.wait_for(lambda: console.search_menu_entry() == "Search\t Ctrl+S" and
                        len(cw.table_rows(console.tree())) >= 10, 30, what="the search's end")
            # "Virtual Ports" open, so its ports can take a drop.
            console.select_tree_item("Virtual Ports")
            cw.press(console.wid, "Right")
            cw.wait_for(lambda: cw.row_named(console.tree(), "COM7"), what="COM7 in the tree")
            show_lines(console, "agsim-dadi")

            # Drag "echo" onto COM7's text.
            echo = cw.row_named(console.list(), "echo")
            src = echo.queryComponent().getExtents(cw.pyatspi.DESKTOP_COORDS)
            dst = cw.row_named(console.tree(), "COM7").queryComponent().getExtents(
                cw.pyatspi.DESKTOP_COORDS)
            sx, sy = src.x + 30, src.y + src.height // 2
            dx, dy = dst.x + 16 + 6 + 15, dst.y + dst.height // 2
            cw.xdotool("mousemove", "--sync", str(sx), str(sy), "mousedown", "1")
            for i in range(1, 11):
                x = sx + (dx - sx) * i // 10
                y = sy + (dy - sy) * i // 10
                cw.xdotool("mousemove", "--sync", str(x), str(y))
                time.sleep(0.05)
            cw.xdotool("mouseup", "1")
            offered = map_in_dialog(console)
            check(offered == "COM7", f"the drop offered {offered!r}, not COM7")
            got = agsim_setup.value_bytes(build_dir, root, PRODUCT, "COM7")
            # The server's saved login (here the default one) goes with a line mapped from the
            # list; a DADI line has no authentication text, so its kind is "1".
            want = (b"IP\x00QEN\x00599\x00" + b"1\x00" + (Q8 + b"\x00") * 2 +
                    b"demo\x00demo\x00" + b"1\x00agsim-dadi\x00echo\x00echo\x00\x00\x00")
            check(got == want, f"COM7 after the drop: {got!r}, want {want!r}")
            check(console.address().endswith("\\Virtual Ports\\"),
                  f"the drop ends on Virtual Ports, address {console.address()!r}")

            # The busy line's menu: Map busy to Virtual Port > COM5.
            show_lines(console, "agsim-dadi")
            busy = cw.row_named(console.list(), "busy")
            cw.click(busy, button=3)
            # The popup is on screen (the accessibility bus lists it late): walk it by keys.
            time.sleep(0.5)
            cw.xdotool("key", "--delay", "150", "Down", "Right", "Down", "Return")
            offered = map_in_dialog(console)
            check(offered == "COM5", f"the menu offered {offered!r}, not COM5")
            got = agsim_setup.value_bytes(build_dir, root, PRODUCT, "COM5")
            check(got is not None and b"\0agsim-dadi\0busy\0busy\0" in got,
                  f"COM5 after the menu: {got!r}")
        finally:
            console.close()
    finally:
        servers.stop()

checks.finish("line mapping window")
