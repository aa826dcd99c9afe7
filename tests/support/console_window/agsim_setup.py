"""The AG Servers and the store the console's window tests start from: one agsim on loopback
answering discovery (agsim-dadi with a free and a busy line and an IPX address, agsim-vori,
agsim-secure whose users the default login does not know) and one at the test address that
discovery does not report (lab-ten, configured by hand in the IP server list). The store has the
default login demo/demo, COM5 mapped to agsim-dadi's echo line over Telnet, and COM7 unmapped."""

import os
import subprocess
import time

LOOPBACK_CONF = """
[agsim]
discovery = 0

[server agsim-dadi]
type = DADI
ipx = 0000DAD1:00000000000D
login = no
user = demo demo

[line agsim-dadi echo]
general = echo

[line agsim-dadi busy]
general = busy
state = busy

[server agsim-vori]
type = VORI
login = yes
user = demo demo

[line agsim-vori PORT01]
general = PORT

[server agsim-secure]
type = DADI
login = yes
user = admin secret

[line agsim-secure S1]
general = S
"""

TEST_ADDRESS_CONF = """
[server lab-ten]
type = DADI
address = {address}
port = 599
login = no

[line lab-ten L1]
general = L
"""


class Servers:
    def __init__(self):
        self.processes = []
        self.discovery = ""
        self.echo_telnet_port = ""

    def stop(self):
        for p in reversed(self.processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def _start(agsim, conf_text, folder, name, extra):
    conf = os.path.join(folder, f"{name}.conf")
    ports = os.path.join(folder, f"{name}.ports")
    with open(conf, "w") as f:
        f.write(conf_text)
    log = open(os.path.join(folder, f"{name}.log"), "w")
    p = subprocess.Popen([agsim, "--ports-file", ports, *extra, conf], stdout=subprocess.DEVNULL,
                         stderr=log)
    end = time.monotonic() + 20
    while not (os.path.exists(ports) and os.path.getsize(ports) > 0):
        if p.poll() is not None or time.monotonic() > end:
            raise RuntimeError(f"agsim {name} did not start; see {log.name}")
        time.sleep(0.05)
    with open(ports) as f:
        return p, [line.split() for line in f if line.strip() and not line.startswith("#")]


def start_agsim(build_dir, folder, name, conf_text, extra=()):
    """One more agsim with its own configuration; returns the process and its ports file's
    entries (split into words)."""
    return _start(os.path.join(build_dir, "agsim", "agsim"), conf_text, folder, name, list(extra))


def start_demo_servers(build_dir, folder, test_address):
    agsim = os.path.join(build_dir, "agsim", "agsim")
    servers = Servers()
    p, entries = _start(agsim, LOOPBACK_CONF, folder, "agsim-loopback", [])
    servers.processes.append(p)
    for e in entries:
        if e[0] == "discovery":
            servers.discovery = e[2]
        if e[:4] == ["line", "agsim-dadi", "echo", "echo"] and e[4] == "telnet":
            servers.echo_telnet_port = e[5].rsplit(":", 1)[1]
    p, _ = _start(agsim, TEST_ADDRESS_CONF.format(address=test_address), folder, "agsim-lab",
                  ["--allow-remote"])
    servers.processes.append(p)
    servers.echo_port = servers.echo_telnet_port
    return servers


def orvireg(build_dir, root, *args):
    subprocess.run([os.path.join(build_dir, "tools", "orvireg"), *args], check=True,
                   env=dict(os.environ, ORVI_ROOT=root), stdout=subprocess.DEVNULL)


def value_bytes(build_dir, root, key, name):
    """The bytes of a value in the store (through an export), or None when it is absent."""
    exported = os.path.join(root, "export.reg")
    orvireg(build_dir, root, "export", "HKLM\\" + key, exported, "/y")
    with open(exported, encoding="latin-1") as f:
        text = f.read().replace("\\\n  ", "")
    prefix = '"' + name + '"='
    for line in text.splitlines():
        if not line.startswith(prefix):
            continue
        data = line[len(prefix):]
        if data.startswith('"'):
            return data[1:-1].encode("latin-1") + b"\0"
        hex_part = data.split(":", 1)[1]
        return bytes(int(h, 16) for h in hex_part.split(",") if h)
    return None


def seed_store(build_dir, root, test_address, echo_telnet_port="20010"):
    product = "HKLM\\SOFTWARE\\Halvar Systems\\ORVI2000\\1.05"
    ports = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\ORVI\\Parameters"
    reg = lambda *a: orvireg(build_dir, root, *a)
    reg("add", product + "\\IPServerList", "/f")
    reg("add", product + "\\Defaults", "/f")
    reg("add", product + "\\IPServerList", "/v", "lab-ten", "/t", "REG_MULTI_SZ", "/s", "|",
        "/d", f"{test_address}|DADI", "/f")
    reg("add", product + "\\Defaults", "/v", "Defaults", "/t", "REG_MULTI_SZ", "/s", "|",
        "/d", "????????|????????|demo|demo", "/f")
    for n in ("5", "7"):
        reg("add", f"{ports}\\ORVI{n}", "/v", "DosDevices", "/t", "REG_SZ", "/d", f"COM{n}", "/f")
        reg("add", f"{ports}\\ORVI{n}", "/v", "UseLineDefaults", "/t", "REG_DWORD", "/d", "0",
            "/f")
        reg("add", f"{ports}\\ORVI{n}", "/v", "ConnectTime", "/t", "REG_DWORD", "/d", "30", "/f")
    reg("add", product, "/v", "COM5", "/t", "REG_MULTI_SZ", "/s", "|", "/d",
        f"IP|Telnet|{echo_telnet_port}|1|????????|????????|????????|????????|1|agsim-dadi|echo|"
        "echo|", "/f")
