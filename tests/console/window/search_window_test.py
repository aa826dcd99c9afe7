"""ORVI2000 in a real window against agsim: the first search shows every server with its login
state, a server's lines with their state, and the store's ports with their mapping state, all
read through the accessibility interface. Runs inside tests/support/console_window/session.sh.
Usage: search_window_test.py BUILD_DIR SOURCE_DIR [SCREENSHOT]"""

import os
import subprocess
import sys
import tempfile

build_dir, source_dir = sys.argv[1], sys.argv[2]
screenshot_path = sys.argv[3] if len(sys.argv) > 3 else None
sys.path.insert(0, os.path.join(source_dir, "tests", "support", "console_window"))
import console_window as cw  # noqa: E402
import agsim_setup  # noqa: E402

checks = cw.Checks()
check = checks.check


with tempfile.TemporaryDirectory(prefix="orvi-console-window-") as root:
    servers = agsim_setup.start_demo_servers(build_dir, root, os.environ["ORVI_TEST_ADDRESS"])
    try:
        agsim_setup.seed_store(build_dir, root, os.environ["ORVI_TEST_ADDRESS"],
                               servers.echo_telnet_port)
        env = dict(os.environ, ORVI_ROOT=root,
                   ORVI_NORVANE_TARGETS=servers.discovery,
                   ORVI_NORVANE_DISCOVERY_MS="300")
        console = cw.Console(os.path.join(build_dir, "console", "app", "ORVI2000"), env,
                             os.path.join(root, "console.log"))
        try:
            expected_tree = [
                ("ORVI for Windows 2000", "computer"),
                ("AG Servers", "server folder"),
                ("IPX Servers", "IPX server folder"),
                ("agsim-dadi", "server: logged in"),
                ("IP Servers", "IP server folder"),
                ("agsim-dadi", "server: logged in"),
                ("agsim-secure", "server: login failed"),
                ("agsim-vori", "server: no login needed"),
                ("lab-ten", "server: logged in"),
                ("Virtual Ports", "virtual port"),
            ]

            def tree_settled():
                rows = [(cells[0], d) for cells, d in cw.table_rows(console.tree())]
                idle = console.search_menu_entry() == "Search\t Ctrl+S"
                return rows if idle and rows == expected_tree else None

            try:
                cw.wait_for(tree_settled, 30, what="the search's servers and login states")
            except cw.Timeout as error:
                check(False, f"{error}: tree is {cw.table_rows(console.tree())}, "
                             f"search entry {console.search_menu_entry()!r}")
            check(console.status() == "For Help, press F1", f"status {console.status()!r}")

            # The IP server agsim-dadi: its lines and their states; DADI shows no
            # "Authentication" column.
            tree = console.tree()
            rows = cw.table_rows(tree)
            ip_folder = [c[0] for c, _ in rows].index("IP Servers")
            cw.click(cw.cell(tree, ip_folder + 1))
            want_lines = [(["echo", "echo", "FREE"], "free"), (["busy", "busy", "BUSY"], "busy")]
            try:
                cw.wait_for(lambda: cw.table_rows(console.list()) == want_lines, 15,
                            what="agsim-dadi's lines")
            except cw.Timeout:
                check(False, f"lines: {cw.table_rows(console.list())}")
            check(cw.column_headers(console.list()) == ["Specific Name", "General Name",
                                                        "Line State"],
                  f"headers {cw.column_headers(console.list())}")
            address = console.address()
            check(address.endswith("\\ORVI for Windows 2000\\AG Servers\\IP Servers\\agsim-dadi\\"),
                  f"address bar {address!r}")
            if screenshot_path:
                cw.screenshot(screenshot_path, console.wid)

            # The ports, mapped and not.
            cw.click(cw.row_named(console.tree(), "Virtual Ports"))
            want_ports = [
                (["COM5", "Auto-Discovery (QEN)", "agsim-dadi", "echo", "echo", "IP", "Telnet",
                  servers.echo_telnet_port], "mapped"),
                (["COM7", "", "", "", "", "", "", ""], "not mapped"),
            ]
            try:
                cw.wait_for(lambda: cw.table_rows(console.list()) == want_ports, 15,
                            what="the port list")
            except cw.Timeout:
                check(False, f"ports: {cw.table_rows(console.list())}")

            # Alt+X ends the program.
            cw.press(console.wid, "alt+x")
            try:
                console.process.wait(15)
            except subprocess.TimeoutExpired:
                check(False, "ORVI2000 did not end after Alt+X")
            check(console.process.returncode == 0, f"exit status {console.process.returncode}")
        finally:
            console.close()
    finally:
        servers.stop()

checks.finish("console window")
