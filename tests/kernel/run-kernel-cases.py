#!/usr/bin/env python3
"""The port code on the kernel's own parallel-port and serial drivers.

Boots Debian's kernel under QEMU (TCG) and runs the guest program (our platform
layer, linked statically) against the kernel's drivers. The parallel machine
has an emulated ISA parallel port: the guest plays through ppdev and lp, and
the checks read QEMU's trace of the port's registers and the file behind the
port, which receives a byte on every strobe. The serial machine has two
emulated FTDI USB adapters (ftdi_sio) and a second 16550 UART (8250): the
guest plays every byte value through one adapter and through the UART, and
the host pulls the other adapter out (QEMU's monitor, device_del) while the
guest writes to it, and plugs one in on its port again once the guest has
closed it; the checks read the files behind the devices. The FTDI
machine has no emulated adapter: the kernel's dummy_hcd joins its own gadget
side to its host side, where tools/ft232h-gadget serves an FT232H through
FunctionFS; an FTDI guest plays rows through libftdi, and the checks read the
gadget's reports on the console and its dumps of the modelled pins.

The kernel package is fetched with apt-get download and unpacked into the cache
folder once; without it the test fails, it never passes by skipping.
"""

import argparse
import base64
import ctypes
import gzip
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
PARALLEL_MODULES = {
    "parport.ko": "kernel/drivers/parport/parport.ko",
    "parport_pc.ko": "kernel/drivers/parport/parport_pc.ko",
    "ppdev.ko": "kernel/drivers/char/ppdev.ko",
    "lp.ko": "kernel/drivers/char/lp.ko",
}
SERIAL_MODULES = {
    "usb-common.ko": "kernel/drivers/usb/common/usb-common.ko",
    "usbcore.ko": "kernel/drivers/usb/core/usbcore.ko",
    "xhci-hcd.ko": "kernel/drivers/usb/host/xhci-hcd.ko",
    "xhci-pci.ko": "kernel/drivers/usb/host/xhci-pci.ko",
    "usbserial.ko": "kernel/drivers/usb/serial/usbserial.ko",
    "ftdi_sio.ko": "kernel/drivers/usb/serial/ftdi_sio.ko",
}
FTDI_MODULES = {
    "usb-common.ko": "kernel/drivers/usb/common/usb-common.ko",
    "usbcore.ko": "kernel/drivers/usb/core/usbcore.ko",
    "udc-core.ko": "kernel/drivers/usb/gadget/udc/udc-core.ko",
    "dummy_hcd.ko": "kernel/drivers/usb/gadget/udc/dummy_hcd.ko",
    "configfs.ko": "kernel/fs/configfs/configfs.ko",
    "libcomposite.ko": "kernel/drivers/usb/gadget/libcomposite.ko",
    "usb_f_fs.ko": "kernel/drivers/usb/gadget/function/usb_f_fs.ko",
    "usbserial.ko": "kernel/drivers/usb/serial/usbserial.ko",
    "ftdi_sio.ko": "kernel/drivers/usb/serial/ftdi_sio.ko",
}
MODULES = {**PARALLEL_MODULES, **SERIAL_MODULES, **FTDI_MODULES}
BOOT_TIMEOUT_S = 180
# From device_del to the guest's failed write, on a loaded machine under TCG.
UNPLUG_BOUND_S = 5.0
# Bytes through the adapter before it is pulled: the write is under way.
UNPLUG_AFTER_BYTES = 300
# What a write to a pulled adapter fails with: ENODEV from the USB serial
# driver until the kernel hangs the terminal up, EIO from then on.
GONE_ERRORS = {5: "EIO", 19: "ENODEV"}
DATA, CONTROL = 0, 2
STROBE = 0x01


class Failure(Exception):
    pass


def run(command, **kwargs):
    return subprocess.run(command, check=False, capture_output=True, text=True, **kwargs)


def current_kernel_package():
    """The linux-image-6.1.*-amd64 package that Debian's kernel meta-package points to now."""
    depends = run(["apt-cache", "depends", "linux-image-amd64"]).stdout
    names = re.findall(r"Depends:\s+(linux-image-6\.1\.\S+-amd64)\b", depends)
    if not names:
        found = run(["apt-cache", "search", "--names-only", r"^linux-image-6\.1\.[0-9.-]+-amd64$"]).stdout
        names = sorted((line.split()[0] for line in found.splitlines()),
                       key=lambda n: [int(x) for x in re.findall(r"\d+", n)])[-1:]
    return names[0] if names else None


def complete(folder):
    """A cache folder from before the serial cases lacks their modules."""
    return all((folder / name).is_file() for name in ["vmlinuz", *MODULES])


def cached_kernels(cache):
    return sorted(p for p in cache.glob("linux-image-*") if not p.name.endswith(".partial") and complete(p))


def fetch_kernel(cache):
    """Returns the folder holding vmlinuz and the modules both machines load."""
    cache.mkdir(parents=True, exist_ok=True)
    package = current_kernel_package()
    if package and complete(cache / package):
        return cache / package
    problem = "apt-cache knows no linux-image-6.1.*-amd64 package"
    if package:
        with tempfile.TemporaryDirectory(dir=cache) as scratch:
            download = run(["apt-get", "download", package], cwd=scratch)
            if download.returncode != 0 and os.geteuid() == 0:
                run(["apt-get", "update", "-qq"])
                download = run(["apt-get", "download", package], cwd=scratch)
            debs = list(Path(scratch).glob("*.deb"))
            if download.returncode == 0 and debs:
                unpacked = Path(scratch) / "root"
                unpack = run(["dpkg-deb", "-x", str(debs[0]), str(unpacked)])
                if unpack.returncode != 0:
                    raise Failure(f"dpkg-deb -x {debs[0].name} failed: {unpack.stderr.strip()}")
                return keep_kernel_files(unpacked, cache / package)
            problem = f"apt-get download {package} failed: {download.stderr.strip()}"
    older = cached_kernels(cache)
    if older:
        print(f"note: {problem}; using the cached {older[-1].name}")
        return older[-1]
    raise Failure(f"no kernel to boot: {problem}")


def keep_kernel_files(unpacked, target):
    """Keeps only what the boot needs, renamed to fixed names, then publishes the folder whole."""
    kernels = list((unpacked / "boot").glob("vmlinuz-*"))
    module_roots = list((unpacked / "lib" / "modules").glob("*"))
    if len(kernels) != 1 or len(module_roots) != 1:
        raise Failure(f"unexpected kernel package layout in {unpacked}")
    partial = target.with_name(target.name + ".partial")
    shutil.rmtree(partial, ignore_errors=True)
    partial.mkdir()
    shutil.copy(kernels[0], partial / "vmlinuz")
    for name, relative in MODULES.items():
        source = module_roots[0] / relative
        if not source.is_file():
            raise Failure(f"the kernel package has no {relative}")
        shutil.copy(source, partial / name)
    shutil.rmtree(target, ignore_errors=True)
    partial.rename(target)
    return target


def shared_libraries(program):
    """The shared libraries `program` loads and its dynamic loader, as ldd lists them (none if static)."""
    listed = run(["ldd", str(program)]).stdout
    return [Path(p) for p in re.findall(r"(?:=>\s+)?(/\S+)\s+\(0x", listed)]


def build_initramfs(work, kernel, guest, init, modules, extras=()):
    """`extras`: (path inside, file) pairs; programs among them bring their shared libraries."""
    root = work / "initramfs"
    shutil.rmtree(root, ignore_errors=True)
    (root / "bin").mkdir(parents=True)
    (root / "lib" / "modules").mkdir(parents=True)
    busybox = shutil.which("busybox") or "/bin/busybox"
    shutil.copy(busybox, root / "bin" / "busybox")
    shutil.copy(HERE / init, root / "init")
    shutil.copy(HERE / "guest-common.sh", root / "guest-common.sh")
    if guest:
        shutil.copy(guest, root / "quenlow-guest")
        (root / "quenlow-guest").chmod(0o755)
    for name in modules:
        shutil.copy(kernel / name, root / "lib" / "modules" / name)
    for inside, source in extras:
        shutil.copy(source, root / inside)
        if os.access(source, os.X_OK):
            for library in shared_libraries(source):
                target = root / library.relative_to("/")
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy(library.resolve(), target)
    for path in (root / "init", root / "bin" / "busybox"):
        path.chmod(0o755)
    image = work / "initramfs.cpio"
    files = "\n".join(str(p.relative_to(root)) for p in sorted(root.rglob("*"))) + "\n"
    with open(image, "wb") as out:
        cpio = subprocess.run(["cpio", "-o", "-H", "newc", "-R", "0:0", "--quiet"], cwd=root,
                              input=files.encode(), stdout=out, stderr=subprocess.PIPE, check=False)
    if cpio.returncode != 0:
        raise Failure(f"cpio failed: {cpio.stderr.decode().strip()}")
    return image


def die_with_parent():
    """QEMU gets SIGKILL should this script be killed outright (a ctest time-out)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def boot(work, kernel, initramfs, machine, outputs, during=None):
    """Boots once with the devices `machine` adds; returns the host time at launch.

    `during(qemu, deadline)`, when given, acts on the running machine. QEMU
    never outlives this call."""
    for name in ("console.log", *outputs):
        (work / name).unlink(missing_ok=True)
    command = [
        "qemu-system-x86_64", "-machine", "pc,accel=tcg", "-cpu", "max", "-m", "256M",
        "-nodefaults", "-display", "none", "-no-reboot",
        "-kernel", str(kernel / "vmlinuz"), "-initrd", str(initramfs),
        "-append", "console=ttyS0 loglevel=3 panic=-1",
        "-chardev", f"file,id=console,path={work / 'console.log'}", "-serial", "chardev:console",
        *machine,
    ]
    launched = time.time()
    deadline = launched + BOOT_TIMEOUT_S
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            preexec_fn=die_with_parent)
    try:
        if during:
            during(qemu, deadline)
        output, _ = qemu.communicate(timeout=max(1.0, deadline - time.time()))
    except subprocess.TimeoutExpired:
        raise Failure(f"the guest did not power off within {BOOT_TIMEOUT_S} s")
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()
    if qemu.returncode != 0:
        raise Failure(f"qemu exited with {qemu.returncode}: {output.decode(errors='replace').strip()}")
    return launched


def parallel_machine(work):
    return [
        "-monitor", "none",
        "-chardev", f"file,id=port,path={work / 'port.bin'}", "-device", "isa-parallel,chardev=port",
        "-trace", "parallel_ioport_write", "-trace", "serial_write",
        "-D", str(work / "trace.log"), "-msg", "timestamp=on",
    ]


# The serial machine's devices: the files behind them, by the guest's case names.
SERIAL_FILES = {"usb": "usb-bytes.bin", "uart": "ttyS1.bin", "unplug": "usb-unplug.bin", "replug": "usb-replug.bin"}


def serial_machine(work, monitor_socket):
    usb = []
    for port, (device, name) in enumerate((("usbbytes", "usb"), ("usbunplug", "unplug")), start=1):
        usb += ["-chardev", f"file,id={device},path={work / SERIAL_FILES[name]}",
                "-device", f"usb-serial,id={device},bus=hc0.0,port={port},chardev={device}"]
    # The adapter plugged in again, on the pulled one's port: QEMU keeps the old
    # one's file in use, so the new one writes to a file of its own.
    usb += ["-chardev", f"file,id=usbreplug,path={work / SERIAL_FILES['replug']}"]
    return [
        "-monitor", f"unix:{monitor_socket},server=on,wait=off",
        "-serial", f"file:{work / SERIAL_FILES['uart']}",
        "-device", "qemu-xhci,id=hc0", *usb,
    ]


def console_markers(path):
    """The guest's "@Q " lines on its console, in order."""
    try:
        text = path.read_text(errors="replace")
    except FileNotFoundError:
        return []
    return [line[line.index("@Q ") + 3:].rstrip("\r") for line in text.split("\n")[:-1] if "@Q " in line]


class Unplugger:
    """Pulls the second adapter out through QEMU's monitor once the guest's bytes flow into it,
    notes when that was and when the guest reported its write failed, and plugs it in again
    once the guest has closed it."""

    def __init__(self, work, monitor_socket):
        self.console = work / "console.log"
        self.received = work / SERIAL_FILES["unplug"]
        self.monitor_socket = monitor_socket
        self.pulled_at = None
        self.failure_seen_at = None
        self.answer = ""
        self.replugged = False
        self.replug_answer = ""

    def wait_for(self, qemu, deadline, condition):
        while time.time() < deadline and qemu.poll() is None:
            if condition():
                return True
            time.sleep(0.01)
        return False

    def flowing(self):
        return ("unplug begin" in console_markers(self.console) and self.received.is_file()
                and self.received.stat().st_size >= UNPLUG_AFTER_BYTES)

    def command(self, line):
        """Sends one command to QEMU's monitor and returns its answer's words."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as monitor:
            monitor.settimeout(10)
            monitor.connect(str(self.monitor_socket))
            monitor.sendall(line.encode() + b"\n")
            answer = b""
            try:
                while answer.count(b"(qemu)") < 2:
                    chunk = monitor.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
            except socket.timeout:
                pass
        # The monitor echoes the command with cursor moves; only its words count.
        return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", answer.decode(errors="replace"))

    def __call__(self, qemu, deadline):
        if not self.wait_for(qemu, deadline, self.flowing):
            return
        self.pulled_at = time.time()
        self.answer = self.command("device_del usbunplug")
        if self.wait_for(qemu, deadline, lambda: any(m.startswith("unplug end ")
                                                    for m in console_markers(self.console))):
            self.failure_seen_at = time.time()
        if not self.wait_for(qemu, deadline, lambda: "replug ready" in console_markers(self.console)):
            return
        self.replugged = True
        self.replug_answer = self.command("device_add usb-serial,id=usbreplug,bus=hc0.0,port=2,chardev=usbreplug")


TRACE_LINE = re.compile(
    r"^\d+@(?P<time>\d+\.\d+):(?P<event>parallel_ioport_write|serial_write) write (?:\[\w+\] )?"
    r"addr 0x(?P<addr>[0-9a-f]+) val 0x(?P<value>[0-9a-f]+)")


class Trace:
    """The port's register writes and the guest's console markers, in one order."""

    def __init__(self, path):
        self.events = []  # ("marker", time, text) or ("port", time, register, value)
        line = ""
        with open(path, errors="replace") as log:
            for raw in log:
                m = TRACE_LINE.match(raw)
                if not m:
                    continue
                when, addr, value = float(m["time"]), int(m["addr"], 16), int(m["value"], 16)
                if m["event"] == "parallel_ioport_write":
                    self.events.append(("port", when, addr, value))
                elif addr == 0 and value == 0x0A:
                    # A line may begin with what the kernel wrote before it.
                    if "@Q " in line:
                        self.events.append(("marker", when, line[line.index("@Q ") + 3:].rstrip("\r")))
                    line = ""
                elif addr == 0:
                    line += chr(value)

    def markers(self):
        return [e[2] for e in self.events if e[0] == "marker"]

    def index(self, marker):
        """Position of the first marker that starts with `marker`."""
        for i, e in enumerate(self.events):
            if e[0] == "marker" and e[2].startswith(marker):
                return i
        raise Failure(f"no marker '{marker}' in the trace; markers: {self.markers()}")

    def marker_time(self, marker):
        return self.events[self.index(marker)][1]

    def port_writes(self, after, before):
        """Register writes between two markers (by their starts)."""
        first, last = self.index(after), self.index(before)
        return [e for e in self.events[first:last] if e[0] == "port"]


def data_writes(writes):
    return [(w[1], w[3]) for w in writes if w[2] == DATA]


def strobed_bytes(writes):
    """The data register's value at every strobe (the control line's STROBE bit going on)."""
    data, strobe_on, out = None, False, []
    for _, _, register, value in writes:
        if register == DATA:
            data = value
        elif register == CONTROL:
            if value & STROBE and not strobe_on:
                out.append(data)
            strobe_on = bool(value & STROBE)
    return out


def spacing(writes):
    gaps = sorted((b[0] - a[0]) * 1000 for a, b in zip(writes, writes[1:]))
    if not gaps:
        return "no gaps"
    p99 = gaps[min(len(gaps) - 1, int(len(gaps) * 0.99))]
    return f"median {statistics.median(gaps):.3f} ms, p99 {p99:.3f} ms, max {gaps[-1]:.3f} ms over {len(gaps)} gaps"


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, condition, text):
        print(("  ok    " if condition else "  FAIL  ") + text)
        if not condition:
            self.failures.append(text)


def cyclic(values):
    """Values that run 0, 1, ..., 255, 0, 1, ... from the first byte, as the player wraps."""
    return values == [i % 256 for i in range(len(values))]


def check_played(trace, checks, name):
    """A ppdev run: every value in order, at least one whole round, on the data lines, and no strobe."""
    checks.expect(f"{name} opened" in trace.markers(), f"{name}: LPT1 opened")
    checks.expect(f"{name} end 1 0" in trace.markers(), f"{name}: a whole round played, no write failed")
    writes = trace.port_writes(f"{name} begin", f"{name} end")
    values = [v for _, v in data_writes(writes)]
    checks.expect(cyclic(values) and len(values) >= 256,
                  f"{name}: the data lines took 0..255 in order ({len(values)} data writes)")
    checks.expect(not strobed_bytes(writes), f"{name}: no strobe")
    print(f"  {name} spacing: {spacing(data_writes(writes))}")


# What the guest's record case plays, round after round.
RECORDED_BYTES = [0xA5, 0x5A, 0x0F, 0xF0, 0x3C, 0xC3, 0x81, 0x7E]
# The guest's pulse case: its value, rest byte and width.
PULSE = (0x5A, 0x0F, 20)


def check_record(trace, checks):
    """The step record's CSV names the bytes the data register took, in order, and nothing else."""
    checks.expect("record end 3 0" in trace.markers(), "record: three rounds played, no write failed")
    lines = [m[len("record csv "):] for m in trace.markers() if m.startswith("record csv ")]
    checks.expect(lines[:1] == ["step,due_ns,written_ns,byte,outcome"], f"record: the CSV's header ({lines[:1]})")
    rows = [line.split(",") for line in lines[1:]]
    written = [row for row in rows if len(row) == 5 and row[4] == "written"]
    others = [row for row in rows if len(row) != 5 or row[4] not in ("written", "skipped")]
    checks.expect(not others, f"record: every row is a step written or a deadline skipped ({others[:3]})")
    steps = [int(row[0]) for row in rows if len(row) == 5 and row[0].isdigit()]
    checks.expect(steps == sorted(set(steps)) and len(steps) == len(rows),
                  "record: the steps are numbered in order, each once")
    times = [int(row[2]) for row in written if row[2].isdigit()]
    checks.expect(times == sorted(times) and len(times) == len(written),
                  "record: the written times never go back")
    recorded = [int(row[3]) for row in written if row[3].isdigit()]
    at_port = [v for _, v in data_writes(trace.port_writes("record begin", "record end"))]
    checks.expect(recorded == at_port and len(at_port) >= 3 * len(RECORDED_BYTES),
                  f"record: the CSV's bytes are the data register's writes, in order "
                  f"({len(recorded)} rows written, {len(at_port)} data writes, "
                  f"{len(rows) - len(written)} deadlines skipped)")
    checks.expect(recorded == [RECORDED_BYTES[i % len(RECORDED_BYTES)] for i in range(len(recorded))],
                  "record: the bytes are the pattern's, round after round")


def check_pulse(trace, checks):
    """A pulse through ppdev: its value, then its rest byte, on the data register and nothing else."""
    value, rest, width = PULSE
    checks.expect("pulse end 0" in trace.markers(), "pulse: it ended, no write failed")
    writes = data_writes(trace.port_writes("pulse begin", "pulse end"))
    checks.expect([v for _, v in writes] == [value, rest],
                  f"pulse: 0x{value:02X} then the rest byte 0x{rest:02X} on the data lines "
                  f"({' '.join(f'0x{v:02X}' for _, v in writes)})")
    if len(writes) == 2:
        print(f"  pulse width at the port: {(writes[1][0] - writes[0][0]) * 1000:.3f} ms (asked {width} ms)")


def check_all(trace, port_bytes, checks):
    check_played(trace, checks, "ppdev")
    check_record(trace, checks)
    check_pulse(trace, checks)

    writes = trace.port_writes("lp begin", "lp end")
    lp_bytes = strobed_bytes(writes)
    checks.expect("lp end 1 0" in trace.markers(), "lp: a whole round through /dev/lp0, no write failed")
    checks.expect(cyclic(lp_bytes) and len(lp_bytes) >= 256, f"lp: one strobe per byte, 0..255 in order "
                  f"({len(lp_bytes)} strobes)")
    print(f"  lp spacing between strobes: "
          f"{spacing([w[1:] for w in writes if w[2] == CONTROL and w[3] & STROBE])}")

    check_played(trace, checks, "ppdev-beside-lp")

    markers = trace.markers()
    checks.expect("after-other refused 16 Device or resource busy" in markers,
                  "other program: a port it holds is refused as busy at once")
    checks.expect(markers.index("other released") > markers.index(next(
        (m for m in markers if m.startswith("after-other ")), "other released")),
        "other program: the refusal came while it still held the port")
    checks.expect("second refused 16 Device or resource busy" in markers, "held: a second copy is refused as busy")
    holder = data_writes(trace.port_writes("holder begin", "holder end"))
    checks.expect(any(m.startswith("holder end ") and m.endswith(" 0") for m in markers),
                  "held: no write of the holder failed")
    checks.expect(cyclic([v for _, v in holder]) and len(holder) >= 256,
                  f"held: the holder wrote 0..255 in order, round after round ({len(holder)} data writes)")
    after_refusal = data_writes(trace.port_writes("second refused", "holder end"))
    checks.expect(len(after_refusal) > 0, f"held: the holder kept playing after the refusal "
                  f"({len(after_refusal)} writes)")
    checks.expect(any(m.startswith("print waiting parport_claim_or_block") for m in markers),
                  "held: the print job waits for the port")
    checks.expect(not strobed_bytes(trace.port_writes("holder begin", "holder closing")),
                  "held: nothing is printed while the port is held")
    printed = strobed_bytes(trace.port_writes("holder closing", "finished"))
    checks.expect(bytes(printed) == b"PRINTED\n" and "print done 0" in markers,
                  f"held: after close the print job goes out ({bytes(b for b in printed if b is not None)!r})")

    expected_file = bytes(b for b in lp_bytes if b is not None) + b"PRINTED\n"
    checks.expect(port_bytes == expected_file,
                  f"the port's file holds exactly the strobed bytes: lp's 0..255, then the print job "
                  f"({len(port_bytes)} bytes)")


def check_serial(markers, received, unplugger, checks):
    """Every byte value through the adapter and the UART exactly, and a clean failure when pulled out."""
    for name, device in (("usb", "the FTDI adapter (ftdi_sio)"), ("uart", "the 16550 UART ttyS1 (8250)")):
        values = list(received[name])
        checks.expect(f"{name} opened" in markers, f"{name}: {device} opened")
        checks.expect(f"{name} end 1 0" in markers, f"{name}: a whole round played, no write failed")
        checks.expect(cyclic(values) and len(values) >= 256,
                      f"{name}: the host's file holds 0..255 exactly and in order, one byte per step "
                      f"({len(values)} bytes{'' if cyclic(values) else ', first wrong at ' + first_wrong(values)})")

    ended = next((m for m in markers if m.startswith("unplug end ")), None)
    pulled = unplugger.pulled_at is not None and "Error" not in unplugger.answer
    checks.expect(pulled, "unplug: the adapter was pulled out while the guest wrote" +
                  ("" if pulled else f" (monitor: {unplugger.answer.strip()!r})"))
    error = int(ended.split()[-1]) if ended else 0
    checks.expect(error in GONE_ERRORS, f"unplug: the write failed with the system's error for a device that is "
                  f"gone: {ended!r} ({GONE_ERRORS.get(error, 'unexpected')}: {os.strerror(error)})")
    if unplugger.pulled_at is not None and unplugger.failure_seen_at is not None:
        took = unplugger.failure_seen_at - unplugger.pulled_at
        checks.expect(took < UNPLUG_BOUND_S, f"unplug: the failure came {took:.2f} s after the pull "
                      f"(bound {UNPLUG_BOUND_S:.0f} s)")
    else:
        checks.expect(False, "unplug: no failure reported after the pull")
    checks.expect("unplug closed" in markers, "unplug: the port closed after the failure, nothing hung")
    values = list(received["unplug"])
    checks.expect(cyclic(values) and len(values) >= UNPLUG_AFTER_BYTES,
                  f"unplug: what reached the host is an exact prefix of what was written ({len(values)} bytes)")
    reopened = next((m for m in markers if m.startswith("after-unplug ")), "")
    checks.expect(reopened.startswith(("after-unplug refused 2 ", "after-unplug refused 19 ")),
                  f"unplug: opening the pulled adapter again is refused as gone: {reopened!r}")
    devices = next((m for m in markers if m.startswith("devices ")), "").split()
    name = next((m for m in markers if m.startswith("replug name ")), "").split()
    plugged = unplugger.replugged and "Error" not in unplugger.replug_answer
    checks.expect(plugged, "replug: the adapter was plugged in again" +
                  ("" if plugged else f" (monitor: {unplugger.replug_answer.strip()!r})"))
    checks.expect(len(devices) == 3 and len(name) == 3 and name[2] == devices[2],
                  f"replug: the adapter came back under its name once its port was closed: "
                  f"{' '.join(name[2:])!r}, was {' '.join(devices[2:])!r}")
    again = list(received["replug"])
    checks.expect("replug end 1 0" in markers and cyclic(again) and len(again) >= 256,
                  f"replug: a whole round played through it ({len(again)} bytes)")
    checks.expect("finished" in markers, "the guest ran to its end")


def first_wrong(values):
    at = next((i for i, v in enumerate(values) if v != i % 256), len(values))
    return f"byte {at}: {bytes(values[max(0, at - 2):at + 3]).hex(' ')}"


def run_parallel(work, kernel, guest, started):
    initramfs = build_initramfs(work, kernel, guest, "guest-init.sh", PARALLEL_MODULES)
    print(f"kernel {kernel.name}, initramfs {initramfs.stat().st_size // 1024} KiB, "
          f"ready in {time.time() - started:.1f} s")
    launched = boot(work, kernel, initramfs, parallel_machine(work), ("trace.log", "port.bin"))
    ended = time.time()
    trace = Trace(work / "trace.log")
    print(f"boot to the first marker: {trace.marker_time('init up') - launched:.1f} s; "
          f"whole guest run {ended - launched:.1f} s")
    checks = Checks()
    check_all(trace, (work / "port.bin").read_bytes(), checks)
    return checks


def run_serial(work, kernel, guest, started):
    initramfs = build_initramfs(work, kernel, guest, "serial-init.sh", SERIAL_MODULES)
    print(f"kernel {kernel.name}, initramfs {initramfs.stat().st_size // 1024} KiB, "
          f"ready in {time.time() - started:.1f} s")
    # A socket's path has room for about 100 characters: a short folder of its own.
    with tempfile.TemporaryDirectory(prefix="quenlow-qemu-") as scratch:
        monitor_socket = Path(scratch) / "monitor"
        unplugger = Unplugger(work, monitor_socket)
        launched = boot(work, kernel, initramfs, serial_machine(work, monitor_socket), SERIAL_FILES.values(),
                        unplugger)
    print(f"whole guest run {time.time() - launched:.1f} s")
    markers = console_markers(work / "console.log")
    received = {name: (work / file).read_bytes() if (work / file).is_file() else b""
                for name, file in SERIAL_FILES.items()}
    checks = Checks()
    check_serial(markers, received, unplugger, checks)
    return checks


# The FTDI machine's plays, by case name: the period asked for, how long the
# guest streams and, for the starved one, after how long the host stops
# feeding for 1 s. The streamed ones carry every row value at least once; the
# divisor-only ones ask for rates the host cannot feed under emulation.
FTDI_STREAMED = {"play-20000": (20000, 0.2), "play-50000": (50000, 0.3), "play-100000": (100000, 0.3),
                 "play-250000": (250000, 0.3)}
FTDI_DIVISOR_ONLY = {"divisor-1000": (1000, 0.02), "divisor-3333": (3333, 0.02), "divisor-7500": (7500, 0.02)}
FTDI_STARVED = {"starve": (100000, 2.5, 1)}
# The longest period step between two neighbouring divisors of either clock
# (60 MHz or 48 MHz, in eighths): the nearest divisor is closer than that.
DIVISOR_STEP_NS = 1e9 / 48e6 / 8
# The host stops feeding for 1 s; at 100 us a byte the chip's buffer covers at
# most 0.1 s of that, so the pins hold for well over half a second.
STARVE_GAP_NS = 0.5e9
# Bytes a host may have handed over beyond what the pins took while it
# streamed: the chip's buffer (1 KiB) and transfers in flight, generously.
FTDI_BACKPRESSURE_SLACK = 4096
# Stop ends the stream at once: the chip drops what its buffer holds (1 KiB)
# and the high-speed packet it was taking in, so bytes handed over may never
# reach the pins, but no more than that.
FTDI_DROPPED_AT_STOP = 1024 + 512
# Bytes on the pins outside the stream: the first byte written at the open and
# the safe byte at Stop.
FTDI_OUTSIDE_STREAM = 2
FTDI_SERIAL_TEXT = b"QUENLOW-SERIAL\n"
FTDI_SERIAL_NUMBER = "QL000001"


def ftdi_case_table():
    """The plays as the machine's init reads them: NAME PERIOD_NS SECONDS [STARVE_AFTER_S]."""
    lines = [f"{name} {period} {seconds}" for name, (period, seconds) in {**FTDI_STREAMED, **FTDI_DIVISOR_ONLY}.items()]
    lines += [f"{name} {period} {seconds} {after}" for name, (period, seconds, after) in FTDI_STARVED.items()]
    return "\n".join(lines) + "\n"


def ftdi_machine(work):
    return ["-monitor", "none", "-serial", f"file:{work / 'ftdi-dumps.txt'}"]


def split_cases(markers):
    """Markers after each "case NAME", by name, and those before the first."""
    cases, current = {"": []}, ""
    for marker in markers:
        if marker.startswith("case "):
            current = marker[5:]
            cases[current] = []
        else:
            cases[current].append(marker)
    return cases


class Stretch:
    """One stretch of bit-bang mode as the gadget reported it."""

    def __init__(self):
        self.divisor = None  # (value, index) in force at its end
        self.period_ns = None
        self.underruns = None
        self.gaps = []  # (from_ns, length_ns)
        self.bytes = None
        self.reason = None
        self.path = None


def gadget_stretches(markers):
    """The stretches reported among `markers`, with the divisor last set before each one's end."""
    stretches, current, divisor, period = [], Stretch(), None, None
    for marker in markers:
        words = marker.split()
        if words[:1] != ["gadget"] or len(words) < 2:
            continue
        kind, rest = words[1], words[2:]
        if kind == "divisor":
            divisor = (int(rest[0], 16), int(rest[1], 16))
        elif kind == "period":
            period = float(rest[0])
        elif kind == "underruns":
            current.underruns = int(rest[0])
        elif kind == "underrun":
            current.gaps.append((int(rest[0]), int(rest[1])))
        elif kind == "bytes":
            current.bytes = int(rest[0])
        elif kind == "stretch":
            current.reason, current.path = rest[1], rest[2]
            current.divisor, current.period_ns = divisor, period
            stretches.append(current)
            current = Stretch()
    return stretches


def guest_value(markers, word):
    """The words after the first "WORD ..." marker, or None."""
    found = next((m for m in markers if m.split()[:1] == [word]), None)
    return found.split()[1:] if found else None


def read_dumps(path):
    """The VCD texts the machine sent through ttyS1, by their path in the guest."""
    dumps, name, lines = {}, None, []
    try:
        text = path.read_text(errors="replace")
    except FileNotFoundError:
        return dumps
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("=== "):
            if name is not None:
                dumps[name] = gzip.decompress(base64.b64decode("".join(lines))).decode()
                name, lines = None, []
            if line != "=== end":
                name = line[4:]
        elif name is not None:
            lines.append(line)
    return dumps


def vcd_values(text):
    """The byte vector's values in order, with their times in ns."""
    values, now = [], 0
    for line in text.splitlines():
        if line.startswith("#"):
            now = int(line[1:])
        elif line.startswith("b") and not line.startswith("bx"):
            values.append((now, int(line[1:].split()[0], 2)))
    return values


def collapsed_cycle(count):
    """What a VCD shows for `count` rows of 0..255 in turn (equal neighbours never occur)."""
    return [i % 256 for i in range(count)]


def check_ftdi_play(name, markers, dumps, checks, streamed):
    """A play: the divisor agreed, and, when streamed, every value in order on the pins, then the safe byte."""
    period = {**FTDI_STREAMED, **FTDI_DIVISOR_ONLY, **FTDI_STARVED}[name][0]
    checks.expect("play ok" in markers, f"{name}: the guest reports the play ok "
                  f"({next((m for m in markers if m.startswith('play ')), 'no play line')!r})")
    stretches = [s for s in gadget_stretches(markers) if s.bytes]
    checks.expect(len(stretches) == 1, f"{name}: one stretch of bit-bang mode with bytes ({len(stretches)})")
    if not stretches:
        return None
    stretch = stretches[0]
    set_words = guest_value(markers, "set")
    if set_words:
        requested, actual = float(set_words[0]), float(set_words[1])
        sent = (int(set_words[2], 16), int(set_words[3], 16))
        checks.expect(sent == stretch.divisor, f"{name}: the divisor the guest says it set reached the chip "
                      f"(guest {sent[0]:04x} {sent[1]:04x}, gadget {stretch.divisor})")
        model = stretch.period_ns
        checks.expect(model is not None and abs(model - actual) <= 0.5 + 1e-6 * actual,
                      f"{name}: the guest's period for that divisor is the chip model's ({actual} ns, model {model} ns)")
        checks.expect(model is not None and abs(model - requested) <= DIVISOR_STEP_NS,
                      f"{name}: the chip model's period is within a divisor step of the {requested:.0f} ns "
                      f"asked for ({model} ns)")
    else:
        checks.expect(False, f"{name}: the guest reports the divisor it set")
    handed = guest_value(markers, "handed")
    streamed_bytes = stretch.bytes - FTDI_OUTSIDE_STREAM
    dropped = int(handed[0]) - streamed_bytes if handed and handed[0].isdigit() else None
    checks.expect(dropped is not None and 0 <= dropped <= FTDI_DROPPED_AT_STOP,
                  f"{name}: the bytes handed over reached the pins but for what Stop dropped from the chip's "
                  f"buffer (handed {handed}, on the pins {streamed_bytes} of the stream, bound {FTDI_DROPPED_AT_STOP})")
    if streamed:
        # Load only slows the host; without the chip's refusals it would hand
        # over megabytes in that time.
        seconds = {**FTDI_STREAMED, **FTDI_STARVED}[name][1]
        bound = seconds * 1e9 / period + FTDI_BACKPRESSURE_SLACK
        checks.expect(stretch.bytes <= bound, f"{name}: the chip's full buffer held the host back to its clock "
                      f"({stretch.bytes} bytes in {seconds} s, bound {bound:.0f})")
    values = [v for _, v in vcd_values(dumps.get(stretch.path, ""))]
    body, last = values[:-1], values[-1:] or [None]
    ordered = body == collapsed_cycle(len(body)) or values == collapsed_cycle(len(values))
    whole = len(values) > 256 or not streamed
    checks.expect(ordered and whole, f"{name}: the pins took the rows exactly and in order"
                  + (", every value of 0..255 and on" if streamed else "")
                  + f" ({len(values)} changes{'' if ordered else ', first wrong at ' + first_wrong(values)})")
    checks.expect(last == [0], f"{name}: Stop left the safe byte 0x00 on the pins last ({last})")
    print(f"  {name}: {stretch.bytes} bytes, {stretch.underruns} underruns on the chip's clock"
          + f", guest counted {guest_value(markers, 'underruns')}")
    return stretch


def check_ftdi(markers, dumps, checks):
    cases = split_cases(markers)
    start = cases.get("", [])
    checks.expect("kernel Detected FT232H" in start, "the kernel's ftdi_sio detects the gadget as an FT232H")
    checks.expect("tty ttyUSB0" in start, "ftdi_sio makes ttyUSB0 for it")

    serial = cases.get("serial", [])
    received = b"".join(bytes(int(h, 16) for h in m.split()[3:]) for m in serial if m.startswith("gadget serial "))
    checks.expect(FTDI_SERIAL_TEXT in received, f"serial: bytes written to ttyUSB0 at 115200 reach the gadget "
                  f"({received!r})")
    checks.expect(any(m.startswith("gadget divisor ") for m in serial), "serial: ftdi_sio set the baud divisor")

    listed = [m for m in cases.get("list", []) if m.startswith("ftdi ")]
    checks.expect(any("232H" in m.split()[1] and m.split()[2:3] == [FTDI_SERIAL_NUMBER] and m.endswith("crystal=yes")
                      for m in listed),
                  f"list: the chip is listed as a crystal-timed FT232H with its serial number ({listed})")

    for name in FTDI_STREAMED:
        check_ftdi_play(name, cases.get(name, []), dumps, checks, True)
    for name in FTDI_DIVISOR_ONLY:
        check_ftdi_play(name, cases.get(name, []), dumps, checks, False)
    for name in FTDI_STARVED:
        stretch = check_ftdi_play(name, cases.get(name, []), dumps, checks, True)
        longest = max((length for _, length in stretch.gaps), default=0) if stretch else 0
        checks.expect(stretch is not None and longest >= STARVE_GAP_NS,
                      f"{name}: the host's pause is an underrun on the chip's clock, the pins holding "
                      f"(longest {longest / 1e6:.0f} ms)")
        counted = guest_value(cases.get(name, []), "underruns")
        checks.expect(counted is not None and counted[0].isdigit() and int(counted[0]) >= 1,
                      f"{name}: the program reports the underrun ({counted})")
    for name in [*FTDI_STREAMED, *FTDI_DIVISOR_ONLY, *FTDI_STARVED, "byte", "unbind"]:
        checks.expect(f"tty back {name}" in cases.get(name, []), f"{name}: ttyUSB0 is back after Close")

    byte = cases.get("byte", [])
    stretches = [s for s in gadget_stretches(byte) if s.bytes]
    values = [v for s in stretches for _, v in vcd_values(dumps.get(s.path, ""))]
    checks.expect("byte ok" in byte and values[-1:] == [0xA5],
                  f"byte: one byte written reaches the pins ({[m for m in byte if m.startswith('byte ')]}, {values})")

    unbind = cases.get("unbind", [])
    errors = [m for m in unbind if m.startswith("play error")]
    checks.expect(len(errors) == 1 and "play ok" not in unbind,
                  f"unbind: pulling the chip out mid-stream fails the run with one report ({errors})")
    checks.expect("guest killed unbind" not in unbind and any(m.startswith("guest exit unbind ") for m in unbind),
                  "unbind: the guest ended by itself, nothing hung")
    stretches = gadget_stretches(unbind)
    checks.expect(any(s.reason == "disconnected" and s.bytes for s in stretches),
                  f"unbind: the chip saw bytes, then the disconnection ({[(s.reason, s.bytes) for s in stretches]})")
    values = [v for s in stretches for _, v in vcd_values(dumps.get(s.path, ""))]
    checks.expect(values == collapsed_cycle(len(values)) and values,
                  f"unbind: what reached the pins is an exact prefix of the rows ({len(values)} changes)")

    r = cases.get("ft232r", [])
    checks.expect(any(m.startswith("kernel Detected FT232R") for m in r),
                  f"ft232r: the second gadget is taken for an FT232R ({[m for m in r if m.startswith('kernel ')]})")
    checks.expect(any(m.startswith("refused ") for m in r) and "opened" not in r,
                  f"ft232r: bit-bang on it is refused ({[m for m in r if m.startswith(('refused', 'opened'))]})")
    checks.expect(not any(s.bytes for s in gadget_stretches(r)), "ft232r: nothing was clocked onto its pins")
    faults = [m for m in markers if m.startswith(("gadget error", "gadget overflow"))]
    checks.expect(not faults, f"the gadget served every transfer, its buffer never overrun ({faults})")
    checks.expect("finished" in markers, "the guest ran to its end")


def ftdi_initramfs(work, kernel, init, gadget, guest, files):
    """An FTDI machine's initramfs: `init` (a file here, or a path) as its first process, beside the
    gadget, the helpers that start it (ftdi-gadget.sh) and the FTDI guest; `files`: more (path inside, file)
    pairs."""
    extras = [("ftdi-gadget.sh", HERE / "ftdi-gadget.sh"), ("ft232h-gadget", gadget), ("ftdi-guest", guest), *files]
    return build_initramfs(work, kernel, None, init, FTDI_MODULES, extras)


def run_ftdi(work, kernel, args, started):
    rows = work / "rows.bin"
    rows.write_bytes(bytes(range(256)))
    cases = work / "ftdi-cases"
    cases.write_text(ftdi_case_table())
    initramfs = ftdi_initramfs(work, kernel, "ftdi-init.sh", args.gadget, args.ftdi_guest,
                               [("rows.bin", rows), ("ftdi-cases", cases)])
    print(f"kernel {kernel.name}, guest {args.ftdi_guest.name}, initramfs {initramfs.stat().st_size // 1024} KiB, "
          f"ready in {time.time() - started:.1f} s")
    launched = boot(work, kernel, initramfs, ftdi_machine(work), ("ftdi-dumps.txt",))
    print(f"whole guest run {time.time() - launched:.1f} s")
    markers = console_markers(work / "console.log")
    dumps = read_dumps(work / "ftdi-dumps.txt")
    for name, text in dumps.items():
        (work / name.strip("/").replace("/", "-")).write_text(text)
    checks = Checks()
    check_ftdi(markers, dumps, checks)
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--guest", type=Path, help="the parallel and serial machines' guest")
    parser.add_argument("--gadget", type=Path, help="the FTDI machine's ft232h-gadget")
    parser.add_argument("--ftdi-guest", type=Path, help="the FTDI machine's guest, the program's FTDI port code")
    parser.add_argument("--cache", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--machine", choices=("parallel", "serial", "ftdi"), default="parallel")
    args = parser.parse_args()
    if args.machine == "ftdi" and not (args.gadget and args.ftdi_guest):
        parser.error("--machine ftdi needs --gadget and --ftdi-guest")
    if args.machine != "ftdi" and not args.guest:
        parser.error("--guest is needed")
    # ctest ends a test that runs too long with SIGTERM: leave through the cleanup.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    started = time.time()
    work = args.work.resolve()
    try:
        kernel = fetch_kernel(args.cache.resolve())
        work.mkdir(parents=True, exist_ok=True)
        if args.machine == "ftdi":
            args.gadget, args.ftdi_guest = args.gadget.resolve(), args.ftdi_guest.resolve()
            checks = run_ftdi(work, kernel, args, started)
        else:
            run = run_serial if args.machine == "serial" else run_parallel
            checks = run(work, kernel, args.guest.resolve(), started)
    except Failure as failure:
        print(f"FAIL: {failure}")
        console = work / "console.log"
        if console.is_file():
            print("--- guest console (end) ---")
            print(console.read_text(errors="replace")[-3000:])
        return 1
    print(f"total {time.time() - started:.1f} s")
    if checks.failures:
        print(f"{len(checks.failures)} check(s) failed; files and console in {work}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
