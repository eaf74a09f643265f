#!/usr/bin/env python3
"""The fastest step the FTDI port streams for 10 s without an underrun, on the emulated FT232H.

Measures, on the FT232H that tools/ft232h-gadget impersonates in the kernel
suite's FTDI machine (tests/kernel/run-kernel-cases.py, whose kernel cache,
initramfs, boot and report parsing this reuses), the program's own FTDI port
(FtdiBitBang over libftdi1, run by quenlow-ftdi-guest's "stream" command):

- the highest step rate that streams for SECONDS (10 by default) without an
  underrun, trying a ladder of steps from 100 us down, one booted machine per
  step, stopping at the first step that underruns and then trying once the
  step halfway between it and the last clean one. An underrun is counted two
  ways, both reported: as FtdiBitBang counts it (it had nothing in flight and
  its estimate of the chip's buffer ran dry) and as the gadget's modelled pins
  record it (a tick of the chip's clock with the buffer empty between two
  bytes); a step is clean when both are 0 and the stream ended without error;
- the CPU the streaming costs the USB host: the guest process's user+system
  time (getrusage, all its threads) over the seconds it streamed, at each
  step tried.

These are figures of the emulation, not of a chip: QEMU runs without KVM, and
dummy_hcd, which joins the gadget to the USB host side, schedules transfers on
a kernel timer. They measure the protocol, our writer and the emulated host's
cost, not a real chip's USB; the CPU seconds are the emulated machine's.

A benchmark, not a test: it prints figures and has no thresholds. It exits 1
only when a machine could not be booted or its stream gave no figures.
"""

import argparse
import importlib.util
import shutil
import signal
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
INIT = HERE / "ftdi-stream-init.sh"
RUNNER_PATH = HERE.parent / "tests" / "kernel" / "run-kernel-cases.py"
# The ladder, in ns: down to about the chip's shortest byte (16.667 ns).
LADDER_NS = [100_000, 50_000, 20_000, 10_000, 5_000, 2_000, 1_000, 500, 200, 100, 50, 20]
# One row: the gadget's dump of the pins stays one change long however many
# steps go out, so the emulated machine's memory holds any step.
ROW = b"\x55"


def load_runner():
    found = importlib.util.spec_from_file_location("run_kernel_cases", RUNNER_PATH)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


runner = load_runner()


def step_text(ns):
    return f"{ns / 1000:g} µs" if ns >= 1000 else f"{ns:g} ns"


class Rung:
    """One step streamed, from the guest's and the gadget's reports."""

    def __init__(self, step_ns, markers, boot_s):
        self.step_ns = step_ns
        self.boot_s = boot_s
        stream = runner.split_cases(markers).get("stream", [])
        self.problems = []
        set_words = runner.guest_value(stream, "set")
        self.set_ns = float(set_words[1]) if set_words else None
        cpu = runner.guest_value(stream, "cpu")
        self.user_s, self.system_s, self.streamed_s = (float(w) for w in cpu) if cpu else (None, None, None)
        counted = runner.guest_value(stream, "underruns")
        self.program_underruns = int(counted[0]) if counted else None
        error = next((m for m in stream if m.startswith("stream error")), None)
        if error:
            self.problems.append(error)
        elif "stream ok" not in stream:
            self.problems.append(f"the guest reported no end of its stream (its last lines: {markers[-3:]})")
        stretches = [s for s in runner.gadget_stretches(stream) if s.bytes]
        if len(stretches) != 1:
            self.problems.append(f"the gadget reported {len(stretches)} stretches with bytes, not 1")
        stretch = stretches[0] if stretches else None
        self.pin_underruns = stretch.underruns if stretch else None
        self.pin_bytes = stretch.bytes if stretch else None
        self.longest_gap_ns = max((length for _, length in stretch.gaps), default=0) if stretch else 0
        self.problems += [m for m in stream if m.startswith(("gadget error", "gadget overflow"))]

    def clean(self):
        return not self.problems and self.program_underruns == 0 and self.pin_underruns == 0

    def report(self):
        rate = f"{1e9 / self.set_ns:,.0f} steps/s" if self.set_ns else "no step set"
        lines = [f"step {step_text(self.step_ns)} (set {self.set_ns} ns, {rate}):"]
        gap = f", longest of the first 16 gaps {self.longest_gap_ns / 1e6:.2f} ms" if self.pin_underruns else ""
        lines.append(f"  underruns: FtdiBitBang {self.program_underruns}, gadget's pins {self.pin_underruns}{gap}")
        if self.pin_bytes is not None and self.streamed_s and self.set_ns:
            # The stretch runs on past the streamed seconds until Halt's purge.
            due = self.streamed_s * 1e9 / self.set_ns
            lines.append(f"  the pins took {self.pin_bytes:,} bytes in the stretch, against {due:,.0f} steps "
                         f"in the {self.streamed_s:.2f} s streamed")
        if self.streamed_s:
            per_s = (self.user_s + self.system_s) / self.streamed_s
            lines.append(f"  CPU per second streamed: {per_s:.3f} s/s (user {self.user_s:.3f} s, "
                         f"system {self.system_s:.3f} s over {self.streamed_s:.2f} s)")
        lines += [f"  problem: {p}" for p in self.problems]
        lines.append(f"  machine {self.boot_s:.1f} s, {'clean' if self.clean() else 'NOT clean'}")
        return "\n".join(lines)


def stream_once(work, kernel, args, step_ns):
    """Boots a machine that streams at `step_ns` for the seconds asked; its console stays beside the others."""
    rows = work / "rows.bin"
    rows.write_bytes(ROW)
    plan = work / "bench-stream"
    plan.write_text(f"{step_ns} {args.seconds:g}\n")
    initramfs = runner.ftdi_initramfs(work, kernel, INIT, args.gadget, args.ftdi_guest,
                                      [("rows.bin", rows), ("bench-stream", plan)])
    launched = runner.boot(work, kernel, initramfs, runner.ftdi_machine(work), ("ftdi-dumps.txt",))
    boot_s = time.time() - launched
    shutil.copy(work / "console.log", work / f"console-{step_ns}.log")
    rung = Rung(step_ns, runner.console_markers(work / "console.log"), boot_s)
    print(rung.report(), flush=True)
    return rung


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--gadget", required=True, type=Path, help="tools/ft232h-gadget, built")
    parser.add_argument("--ftdi-guest", required=True, type=Path, help="tests/kernel's quenlow-ftdi-guest, built")
    parser.add_argument("--cache", required=True, type=Path, help="the kernel cache the kernel suite uses")
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--seconds", type=float, default=10.0, help="how long each step streams (10)")
    args = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    args.gadget, args.ftdi_guest = args.gadget.resolve(), args.ftdi_guest.resolve()

    started = time.time()
    work = args.work.resolve()
    work.mkdir(parents=True, exist_ok=True)
    try:
        kernel = runner.fetch_kernel(args.cache.resolve())
        print(f"kernel {kernel.name}; each step streams {args.seconds:g} s in a machine of its own; "
              f"figures of the emulation (QEMU without KVM, dummy_hcd on a kernel timer), not of a chip", flush=True)
        tried, clean, first_dirty = [], None, None
        for step in LADDER_NS:
            rung = stream_once(work, kernel, args, step)
            tried.append(rung)
            if not rung.clean():
                first_dirty = rung
                break
            clean = rung
        if clean and first_dirty:
            middle = round((clean.step_ns + first_dirty.step_ns) / 2)
            if middle not in (clean.step_ns, first_dirty.step_ns):
                rung = stream_once(work, kernel, args, middle)
                tried.append(rung)
                if rung.clean():
                    clean = rung
    except runner.Failure as failure:
        print(f"FAIL: {failure}; console in {work}")
        return 1
    if any(r.streamed_s is None for r in tried):
        print(f"a machine reported no stream; consoles in {work}")

    print(f"\nsummary, {args.seconds:g} s per step:")
    print(f"  {'step':>8} {'set ns':>10} {'steps/s':>10} {'FtdiBitBang':>11} {'pins':>6} {'CPU s/s':>8}")
    for r in tried:
        cpu = f"{(r.user_s + r.system_s) / r.streamed_s:.3f}" if r.streamed_s else "-"
        rate = f"{1e9 / r.set_ns:,.0f}" if r.set_ns else "-"
        print(f"  {step_text(r.step_ns):>8} {r.set_ns or '-':>10} {rate:>10} {str(r.program_underruns):>11} "
              f"{str(r.pin_underruns):>6} {cpu:>8}" + ("" if not r.problems else "  (failed)"))
    if clean:
        print(f"highest rate without an underrun for {args.seconds:g} s: {1e9 / clean.set_ns:,.0f} steps/s "
              f"(step {step_text(clean.step_ns)})")
    else:
        print(f"no step streamed {args.seconds:g} s without an underrun")
    print(f"total {time.time() - started:.1f} s; consoles in {work}")
    return 1 if any(r.streamed_s is None for r in tried) else 0


if __name__ == "__main__":
    sys.exit(main())
