"""Drives ORVI2000 in a real window through the accessibility interface, as a screen reader
and a user would: finds objects by accessible name and role, reads the tree's and the list's
rows with their items' descriptions (the states their icons show), clicks and presses keys with
xdotool. Runs inside session.sh (Debian's /usr/bin/python3 has pyatspi)."""

import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib


class Timeout(AssertionError):
    pass


def pump():
    """Lets the accessibility client take the bus's events: without them it never learns of an
    application that registers after its first look at the desktop."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(probe, timeout=20.0, interval=0.1, what="condition"):
    """Calls probe until it returns something true, and returns that."""
    end = time.monotonic() + timeout
    last = None
    while True:
        pump()
        try:
            value = probe()
        except Exception as error:  # objects come and go while a window changes
            value, last = None, error
        if value:
            return value
        if time.monotonic() > end:
            raise Timeout(f"timed out waiting for {what}" + (f" ({last})" if last else ""))
        time.sleep(interval)


def find_app(name="ORVI2000"):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def children(obj):
    try:
        return [c for c in obj if c is not None]
    except Exception:
        return []


def showing(obj):
    try:
        return obj.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(root, only_showing=True):
    stack = [root]
    while stack:
        obj = stack.pop(0)
        yield obj
        for child in children(obj):
            if only_showing and not showing(child):
                continue
            stack.append(child)


def find_all(root, name=None, role=None, only_showing=True, prefix=None, description=None):
    found = []
    for obj in walk(root, only_showing):
        try:
            if name is not None and obj.name != name:
                continue
            if description is not None and obj.description != description:
                continue
            if prefix is not None and not obj.name.startswith(prefix):
                continue
            if role is not None and obj.getRoleName() != role:
                continue
        except Exception:
            continue
        found.append(obj)
    return found


def find(root, name=None, role=None, only_showing=True, prefix=None, description=None):
    objs = find_all(root, name, role, only_showing, prefix, description)
    return objs[0] if objs else None


def table_rows(view):
    """The rows of a tree or list view: [(cells, description of column 0)]."""
    table = view.queryTable()
    rows = []
    for r in range(table.nRows):
        cells = []
        description = ""
        for c in range(table.nColumns):
            cell = table.getAccessibleAt(r, c)
            cells.append(cell.name if cell is not None else "")
            if c == 0 and cell is not None:
                description = cell.description
        rows.append((cells, description))
    return rows


def column_headers(view):
    table = view.queryTable()
    names = []
    for c in range(table.nColumns):
        header = table.getColumnHeader(c)
        names.append(header.name if header is not None else "")
    return names


def cell(view, row, column=0):
    return view.queryTable().getAccessibleAt(row, column)


def row_named(view, text, column=0):
    table = view.queryTable()
    for r in range(table.nRows):
        c = table.getAccessibleAt(r, column)
        if c is not None and c.name == text:
            return c
    return None


def label_text(obj):
    """The text a label shows (its accessible name may be its caption)."""
    try:
        text = obj.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return obj.name


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True).stdout


def window_id(title, timeout=20.0):
    def probe():
        out = subprocess.run(["xdotool", "search", "--name", title], capture_output=True,
                             text=True).stdout.split()
        return out[0] if out else None
    return wait_for(probe, timeout, what=f"window {title!r}")


def press(wid, *keys):
    """Keys as xdotool names them ("ctrl+s", "F5", "Return"), sent to the window."""
    xdotool("windowfocus", "--sync", wid)
    xdotool("key", "--delay", "80", *keys)


def click(obj, button=1):
    extents = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x = extents.x + min(extents.width // 2, 30)
    y = extents.y + extents.height // 2
    xdotool("mousemove", "--sync", str(x), str(y), "click", str(button))


def screenshot(path, wid=None):
    subprocess.run(["import", "-window", wid or "root", path], check=True)


class Console:
    """A running ORVI2000: its process, its accessible application and its window."""

    TITLE = "Halvar ORVI2000 Management Console"

    def __init__(self, program, env, log_path):
        self.log = open(log_path, "w")
        # The registry daemon starts on first use; a program that comes up before it is never
        # listed. Ask for the desktop first.
        wait_for(lambda: pyatspi.Registry.getDesktop(0) is not None, what="the registry")
        pyatspi.Registry.getDesktop(0).childCount
        self.process = subprocess.Popen([program], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.app = wait_for(find_app, 30, what="ORVI2000 on the accessibility bus")
        self.window = wait_for(lambda: find(self.app, name=self.TITLE), 30, what="main window")
        self.wid = window_id(self.TITLE)

    def named(self, name, role=None):
        return wait_for(lambda: find(self.app, name=name, role=role), what=repr(name))

    def tree(self):
        return self.named("Servers and Ports")

    def list(self):
        return self.named("Line List")

    def described(self, description):
        """A label whose text changes: found by its description, read by its name."""
        return wait_for(lambda: find(self.app, description=description), what=description)

    def status(self):
        return self.described("Status").name

    def address(self):
        return self.described("Address").name

    def search_menu_entry(self):
        """The Servers menu's first entry: "Search\t Ctrl+S" idle, "Logon in Progress" busy."""
        for item in find_all(self.app, role="menu item", only_showing=False):
            if item.name.startswith("Search") or item.name == "Logon in Progress":
                return item.name
        return ""

    def searches_ended(self):
        """How many searches the window has finished ("Searches ended: N" on the frame)."""
        text = self.window.description or ""
        return int(text.rsplit(" ", 1)[-1]) if text.startswith("Searches ended: ") else 0

    def wait_search_end(self, timeout=30.0):
        """Waits for the next search to end. A search may start and end between two looks, so
        the frame's count of ended searches is what is waited on, not the busy menu entry."""
        seen = getattr(self, "_searches_seen", 0)
        wait_for(lambda: self.searches_ended() > seen, timeout, what="the search to end")
        self._searches_seen = self.searches_ended()

    def alert(self, timeout=20.0):
        """The message box on screen: (its text, the box)."""
        box = wait_for(lambda: find(self.app, role="alert"), timeout, what="a message box")
        labels = [label.name for label in find_all(box, role="label") if label.name]
        return (labels[-1] if labels else ""), box

    def answer_alert(self, button="OK", timeout=20.0):
        """Presses a button of the message box on screen; returns the box's text."""
        text, box = self.alert(timeout)
        click(wait_for(lambda: find(box, name=button, role="push button"), what=button))
        wait_for(lambda: find(self.app, role="alert") is None, what="the box to close")
        return text

    def select_tree_item(self, text):
        item = wait_for(lambda: row_named(self.tree(), text), what=f"tree item {text!r}")
        click(item)
        return item

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return self.process.returncode


class Checks:
    """Failed checks are printed at once and counted; finish() ends the script with them."""

    def __init__(self):
        self.failures = []

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message, flush=True)

    def finish(self, name):
        if self.failures:
            print(f"{len(self.failures)} check(s) failed")
            sys.exit(1)
        print(f"{name}: all checks passed")
