"""ORVI2000 in a real window, driven through its keys and menus as a user would: add an IP server
at the test address (an agsim there answers for its name), refuse an address, log in to the new
server and set the default login, delete the login details and the server; every step is checked
in the store. Runs inside tests/support/console_window/session.sh.
Usage: servers_window_test.py BUILD_DIR SOURCE_DIR"""

import os
import subprocess
import sys
import tempfile

build_dir, source_dir = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(source_dir, "tests", "support", "console_window"))
import console_window as cw  # noqa: E402
import agsim_setup  # noqa: E402

PRODUCT = "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05"
IP_SERVER_LIST = PRODUCT + "\\IPServerList"
DEFAULTS = PRODUCT + "\\Defaults"

# A server that discovery does not report: only the address resolution at its own address
# (UDP 599 there) and its server port find it.
LAB_CONF = """
[agsim]
discovery = 599

[server lab-new]
type = DADI
address = {address}
port = 599
login = yes
user = admin secret

[line lab-new L1]
general = L
"""

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)


def dialog(title):
    """The window id of a dialog once it shows."""
    return cw.window_id(f"^{title}$")


def dialog_object(console, title):
    return cw.wait_for(lambda: cw.find(console.app, name=title, role="dialog"), what=title)


def status_in(console, title):
    """The status text of a dialog: its label described "Status"."""
    found = cw.find(dialog_object(console, title), description="Status")
    return cw.label_text(found) if found is not None else None


def wait_idle(console):
    """No search in progress. The searches here start inside the command that a closing dialog
    or box returns to, before the window answers any further question, so once the dialog is
    gone a search that is not yet over still shows."""
    cw.wait_for(lambda: console.search_menu_entry().startswith("Search"), 30,
                what="the search to end")


def type_text(wid, text):
    cw.xdotool("windowfocus", "--sync", wid)
    cw.xdotool("type", "--delay", "100", text)


def gone(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                         capture_output=True, text=True).stdout.split()
    return not out


address = os.environ["ORVI_TEST_ADDRESS"]
with tempfile.TemporaryDirectory(prefix="orvi-servers-window-") as root:
    lab, _ = agsim_setup.start_agsim(build_dir, root, "agsim-lab-new",
                                     LAB_CONF.format(address=address),
                                     ["--allow-remote", "--listen", address])
    try:
        reg = lambda *a: agsim_setup.orvireg(build_dir, root, *a)  # noqa: E731
        reg("add", "HKLM\\" + IP_SERVER_LIST, "/f")
        reg("add", "HKLM\\" + DEFAULTS, "/f")
        stored = lambda key, name: agsim_setup.value_bytes(build_dir, root, key, name)  # noqa
        # No discovery targets: the tree holds only what the store names.
        env = dict(os.environ, ORVI_ROOT=root, ORVI_NORVANE_TARGETS="",
                   ORVI_NORVANE_DISCOVERY_MS="300")
        console = cw.Console(os.path.join(build_dir, "console", "app", "ORVI2000"), env,
                             os.path.join(root, "console.log"))
        try:
            # The first search runs as the window first shows; with nothing to log in to it
            # may be over before it could be seen running.
            cw.wait_for(lambda: cw.row_named(console.tree(), "IP Servers"), 30,
                        what="the tree")
            wait_idle(console)

            # Ctrl+I (enabled on "IP Servers"): a refused address keeps the dialog open, says
            # why, and stores nothing.
            console.select_tree_item("IP Servers")
            cw.press(console.wid, "ctrl+i")
            wid = dialog("IP server")
            type_text(wid, "127.0.0.1")
            cw.press(wid, "Tab")
            type_text(wid, "lab-bad")
            cw.press(wid, "Return")
            try:
                cw.wait_for(lambda: status_in(console, "IP server") ==
                            "Invalid Host IP Address", 10, what="the refusal")
            except cw.Timeout:
                check(False, "no \"Invalid Host IP Address\" after 127.0.0.1")
            check(not gone("IP server"), "the dialog closed on a refused address")
            cw.press(wid, "Escape")
            cw.wait_for(lambda: gone("IP server"), 10, what="the dialog to close")
            wait_idle(console)
            check(stored(IP_SERVER_LIST, "lab-bad") is None, "a refused address was stored")

            # Ctrl+I again: the server at the test address answers with its name; no question.
            console.select_tree_item("IP Servers")
            cw.press(console.wid, "ctrl+i")
            wid = dialog("IP server")
            type_text(wid, address)
            cw.press(wid, "Tab")
            type_text(wid, "lab-new")
            cw.press(wid, "Return")
            cw.wait_for(lambda: gone("IP server"), 15, what="the dialog to close after Add")
            wait_idle(console)
            want = address.encode() + b"\0DADI\0"
            want += b"\0" * (26 - len(want))
            got = stored(IP_SERVER_LIST, "lab-new")
            check(got == want, f"entry bytes {got!r}, want {want!r}")
            try:
                cw.wait_for(lambda: cw.row_named(console.tree(), "lab-new"), 15,
                            what="lab-new in the tree")
            except cw.Timeout:
                check(False, "the search after Add did not show lab-new")

            # Ctrl+L on lab-new: admin/secret logs in; the tree shows it, the store keeps it.
            console.select_tree_item("lab-new")
            cw.press(console.wid, "ctrl+l")
            wid = dialog("UserName & Password Required")
            type_text(wid, "admin")
            cw.press(wid, "Tab")
            type_text(wid, "secret")
            cw.press(wid, "Return")
            cw.wait_for(lambda: gone("UserName & Password Required"), 15,
                        what="the login dialog to end")
            try:
                cw.wait_for(lambda: cw.row_named(console.tree(), "lab-new").description ==
                            "server: logged in", 10, what="lab-new logged in")
            except cw.Timeout:
                check(False, "lab-new's image: " +
                      cw.row_named(console.tree(), "lab-new").description)
            got = stored(DEFAULTS, "lab-new")
            check(got == b"Login:\0Password:\0admin\0secret\0\0\0", f"login entry {got!r}")

            # Servers > Default Login...: guest/guestpw, prompts left empty.
            cw.press(console.wid, "alt+s")
            cw.press(console.wid, "Down", "Return")
            wid = dialog("UserName & Password Required")
            type_text(wid, "guest")
            cw.press(wid, "Tab")
            type_text(wid, "guestpw")
            cw.press(wid, "Return")
            cw.wait_for(lambda: gone("UserName & Password Required"), 15,
                        what="the default login dialog to end")
            got = stored(DEFAULTS, "Defaults")
            check(got == b"????????\0????????\0guest\0guestpw\0\0\0", f"default login {got!r}")

            # Port Setup > Delete IP Server Details: select lab-new, Delete.
            cw.press(console.wid, "alt+p")
            cw.press(console.wid, "Up", "Return")
            wid = dialog("Delete Server Login Detail")
            cw.click(cw.wait_for(lambda: cw.find(console.named("List of Servers", role="list"),
                                                  name="lab-new"), what="lab-new listed"))
            cw.click(console.named("Delete", role="push button"))
            cw.wait_for(lambda: gone("Delete Server Login Detail"), 10, what="deletion")
            check(stored(DEFAULTS, "lab-new") is None, "lab-new's login entry is still stored")
            check(stored(DEFAULTS, "Defaults") is not None, "the default login went too")

            # Servers > Delete IP Server... on lab-new, answered Yes.
            console.select_tree_item("lab-new")
            cw.press(console.wid, "alt+s", "d")
            cw.wait_for(lambda: cw.find(console.app, role="alert"), 10, what="the question")
            question = cw.find(console.app, role="alert")
            texts = [cw.label_text(o) for o in cw.find_all(question, role="label")]
            check(any("Do you really want to delete this server from the list ?" in t
                      for t in texts), f"question {texts}")
            cw.click(cw.wait_for(lambda: cw.find(question, name="Yes", role="push button"),
                                 what="the Yes button"))
            cw.wait_for(lambda: cw.find(console.app, role="alert") is None, 10,
                        what="the question to close")
            wait_idle(console)
            check(stored(IP_SERVER_LIST, "lab-new") is None, "lab-new's entry is still stored")
            check(cw.row_named(console.tree(), "lab-new") is None, "lab-new is still in the tree")
        finally:
            console.close()
    finally:
        if lab.poll() is None:
            lab.terminate()
            lab.wait(10)

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("servers window: all checks passed")
