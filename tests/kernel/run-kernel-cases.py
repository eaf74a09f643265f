#!/usr/bin/env python3
"""The port code on the kernel's own parallel-port drivers.

Boots Debian's kernel under QEMU (TCG) with an emulated ISA parallel port, runs
the guest program (our platform layer, linked statically) against ppdev and lp,
and checks what reached the port from QEMU's trace of the port's registers and
from the file behind the port, which receives a byte on every strobe.

The kernel package is fetched with apt-get download and unpacked into the cache
folder once; without it the test fails, it never passes by skipping.
"""

import argparse
import ctypes
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
MODULES = {
    "parport.ko": "kernel/drivers/parport/parport.ko",
    "parport_pc.ko": "kernel/drivers/parport/parport_pc.ko",
    "ppdev.ko": "kernel/drivers/char/ppdev.ko",
    "lp.ko": "kernel/drivers/char/lp.ko",
}
BOOT_TIMEOUT_S = 180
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


def cached_kernels(cache):
    return sorted(p for p in cache.glob("linux-image-*") if (p / "vmlinuz").is_file())


def fetch_kernel(cache):
    """Returns the folder holding vmlinuz and the four parport modules."""
    cache.mkdir(parents=True, exist_ok=True)
    package = current_kernel_package()
    if package and (cache / package / "vmlinuz").is_file():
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
    partial.rename(target)
    return target


def build_initramfs(work, kernel, guest):
    root = work / "initramfs"
    shutil.rmtree(root, ignore_errors=True)
    (root / "bin").mkdir(parents=True)
    (root / "lib" / "modules").mkdir(parents=True)
    busybox = shutil.which("busybox") or "/bin/busybox"
    shutil.copy(busybox, root / "bin" / "busybox")
    shutil.copy(HERE / "guest-init.sh", root / "init")
    shutil.copy(guest, root / "quenlow-guest")
    for name in MODULES:
        shutil.copy(kernel / name, root / "lib" / "modules" / name)
    for path in (root / "init", root / "quenlow-guest", root / "bin" / "busybox"):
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


def boot(work, kernel, initramfs):
    """Boots once; returns the host time at launch. QEMU never outlives this call."""
    for name in ("trace.log", "console.log", "port.bin"):
        (work / name).unlink(missing_ok=True)
    command = [
        "qemu-system-x86_64", "-machine", "pc,accel=tcg", "-cpu", "max", "-m", "256M",
        "-nodefaults", "-display", "none", "-monitor", "none", "-no-reboot",
        "-kernel", str(kernel / "vmlinuz"), "-initrd", str(initramfs),
        "-append", "console=ttyS0 loglevel=3 panic=-1",
        "-chardev", f"file,id=console,path={work / 'console.log'}", "-serial", "chardev:console",
        "-chardev", f"file,id=port,path={work / 'port.bin'}", "-device", "isa-parallel,chardev=port",
        "-trace", "parallel_ioport_write", "-trace", "serial_write",
        "-D", str(work / "trace.log"), "-msg", "timestamp=on",
    ]
    launched = time.time()
    qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            preexec_fn=die_with_parent)
    try:
        output, _ = qemu.communicate(timeout=BOOT_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise Failure(f"the guest did not power off within {BOOT_TIMEOUT_S} s")
    finally:
        if qemu.poll() is None:
            qemu.kill()
            qemu.wait()
    if qemu.returncode != 0:
        raise Failure(f"qemu exited with {qemu.returncode}: {output.decode(errors='replace').strip()}")
    return launched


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


def check_all(trace, port_bytes, checks):
    check_played(trace, checks, "ppdev")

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--guest", required=True, type=Path)
    parser.add_argument("--cache", required=True, type=Path)
    parser.add_argument("--work", required=True, type=Path)
    args = parser.parse_args()
    # ctest ends a test that runs too long with SIGTERM: leave through the cleanup.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    started = time.time()
    try:
        kernel = fetch_kernel(args.cache.resolve())
        work = args.work.resolve()
        work.mkdir(parents=True, exist_ok=True)
        initramfs = build_initramfs(work, kernel, args.guest.resolve())
        print(f"kernel {kernel.name}, initramfs {initramfs.stat().st_size // 1024} KiB, "
              f"ready in {time.time() - started:.1f} s")
        launched = boot(work, kernel, initramfs)
        ended = time.time()
        trace = Trace(work / "trace.log")
        print(f"boot to the first marker: {trace.marker_time('init up') - launched:.1f} s; "
              f"whole guest run {ended - launched:.1f} s")
        checks = Checks()
        check_all(trace, (work / "port.bin").read_bytes(), checks)
    except Failure as failure:
        print(f"FAIL: {failure}")
        console = args.work / "console.log"
        if console.is_file():
            print("--- guest console (end) ---")
            print(console.read_text(errors="replace")[-3000:])
        return 1
    print(f"total {time.time() - started:.1f} s")
    if checks.failures:
        print(f"{len(checks.failures)} check(s) failed; trace and console in {work}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
