"""Steps of the port window tests: the store as orvireg shows it, the system's processes, and the
port dialog driven as a user drives it (keys, clicks on controls found by their names)."""

import os
import subprocess
import time

import console_window as cw
import agsim_setup

PRODUCT = "SOFTWARE\\Halvar Systems\\ORVI2000\\1.05"
PARAMETERS = "SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters"
SERIALCOMM = "HARDWARE\\DEVICEMAP\\SERIALCOMM"


class Store:
    def __init__(self, build_dir, root):
        self.build_dir, self.root = build_dir, root

    def reg(self, *args):
        agsim_setup.orvireg(self.build_dir, self.root, *args)

    def bytes(self, key, name):
        return agsim_setup.value_bytes(self.build_dir, self.root, key, name)

    def dword(self, key, name):
        """A REG_DWORD as a number, None when absent."""
        exported = os.path.join(self.root, "export-dword.reg")
        self.reg("export", "HKLM\\" + key, exported, "/y")
        with open(exported, encoding="latin-1") as f:
            for line in f:
                if line.startswith(f'"{name}"=dword:'):
                    return int(line.split(":", 1)[1], 16)
        return None

    def key_exists(self, key):
        return subprocess.run([os.path.join(self.build_dir, "tools", "orvireg"), "query",
                               "HKLM\\" + key], env=dict(os.environ, ORVI_ROOT=self.root),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0

    def install_product_keys(self):
        """The product key with its two subkeys, as the service's install makes them; no port keys'
        parent and no serial device map yet (the driver has not run)."""
        self.reg("add", "HKLM\\" + PRODUCT + "\\IPServerList", "/f")
        self.reg("add", "HKLM\\" + PRODUCT + "\\Defaults", "/f")


def start(program, env, log_path, ready, what):
    """A process of the system, started and waited for until ready() holds."""
    log = open(log_path, "w")
    p = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    end = time.monotonic() + 20
    while not ready():
        if p.poll() is not None or time.monotonic() > end:
            raise RuntimeError(f"{what} did not come up; see {log_path}")
        time.sleep(0.05)
    return p


def stop(process):
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def window_gone(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                         capture_output=True, text=True).stdout.split()
    return not out


def type_into(console, wid, name, text):
    """Clicks the field named `name`, selects what it holds and types `text`."""
    field = console.named(name, role="text")
    cw.click(field)
    cw.press(wid, "ctrl+a")
    if text:
        cw.xdotool("type", "--delay", "100", text)
    else:
        cw.press(wid, "BackSpace")


def click_named(console, name, role):
    cw.click(console.named(name, role=role))


def answer(console, button, containing=None):
    """Answers the message box that shows (role alert) with its button; returns its texts."""
    box = cw.wait_for(lambda: cw.find(console.app, role="alert"), 15, what="a message box")
    texts = [cw.label_text(o) for o in cw.find_all(box, role="label")]
    if containing is not None and not any(containing in t for t in texts):
        raise AssertionError(f"message box {texts}, wanted {containing!r}")
    cw.click(cw.wait_for(lambda: cw.find(box, name=button, role="push button"),
                         what=f"the {button} button"))
    cw.wait_for(lambda: cw.find(console.app, role="alert") is None, 10,
                what="the message box to close")
    return texts


def choose_com(wid, index_from_first):
    """The COM list has the focus when the dialog opens; Down moves through it."""
    if index_from_first:
        cw.press(wid, *(["Down"] * index_from_first))


def first_search_over(console):
    """The first search runs by itself and, with nothing to discover, may be over before a look
    catches it running; what follows needs only that it is not running."""
    try:
        console.wait_search_end(timeout=5)
    except cw.Timeout:
        cw.wait_for(lambda: console.search_menu_entry().startswith("Search"), 30,
                    what="the search to end")


def select_server(console, folder, name):
    """Selects the server `name` under `folder` ("IP Servers" or "IPX Servers"): a server that
    answers on both networks is listed twice."""
    def probe():
        table = console.tree().queryTable()
        below = False
        for r in range(table.nRows):
            cell = table.getAccessibleAt(r, 0)
            if cell is None:
                continue
            if cell.name in ("IP Servers", "IPX Servers", "Virtual Ports"):
                below = cell.name == folder
            elif below and cell.name == name:
                return cell
        return None
    cw.click(cw.wait_for(probe, what=f"{name} under {folder}"))
