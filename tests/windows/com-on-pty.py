#!/usr/bin/env python3
"""COM1 of the Wine prefix on a pseudo-terminal.

Usage: com-on-pty.py WINE SUITE.exe [suite arguments]

Maps COM1 ($WINEPREFIX/dosdevices/com1) to a new pseudo-terminal that a
previous program left cooked (newline translation, XON/XOFF, 9600 baud), runs
the Windows serial suite under Wine with QUENLOW_TEST_COM=COM1, and checks from
Linux what the suite did: every byte value arrived exact and in order (the
player may go on into the next cycle), and the terminal was left at the suite's
rate, 8N1, raw, without flow control. Exit 77 (skip) without a Wine prefix.

The suite can stop the far side's reading: while a file "hold" exists in the
folder QUENLOW_TEST_COM_HOLD names (as a Windows path), nothing is read, and
"held" says so. Once "hold" is gone, what arrives within the next half second
is written to "released" (its bytes in hex, space-separated) and left out of
the byte check.
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import threading
import time

SUITE_RATE = termios.B57600


def main():
    wine, suite, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.path.isdir(os.path.join(prefix, "dosdevices")):
        print("no Wine prefix: run through tests/windows/run-under-wine.sh")
        return 77

    master, slave = pty.openpty()
    cooked = termios.tcgetattr(slave)
    cooked[0] |= termios.ICRNL | termios.IXON
    cooked[1] |= termios.OPOST | termios.ONLCR
    cooked[4] = cooked[5] = termios.B9600
    termios.tcsetattr(slave, termios.TCSANOW, cooked)
    terminal = os.ttyname(slave)
    os.close(slave)

    link = os.path.join(prefix, "dosdevices", "com1")
    previous = os.readlink(link) if os.path.islink(link) else None
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(terminal, link)

    received = bytearray()
    done = threading.Event()
    control = tempfile.mkdtemp(prefix="com-hold.")
    hold = os.path.join(control, "hold")

    def released_bytes():
        """What arrives within half a second of the hold's end."""
        got = bytearray()
        until = time.monotonic() + 0.5
        while time.monotonic() < until:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    got.extend(os.read(master, 4096))
                except OSError:  # EIO: the suite has closed its side, and all it wrote was read
                    done.wait(0.01)
        return got

    def read_far_side():
        held = False
        while not done.is_set():
            if os.path.exists(hold):
                if not held:
                    open(os.path.join(control, "held"), "w").close()
                    held = True
                done.wait(0.01)
                continue
            if held:
                held = False
                got = released_bytes()
                # Whole or not at all: the suite reads it as soon as it is there.
                partial = os.path.join(control, "released.part")
                with open(partial, "w") as f:
                    f.write(" ".join(f"{b:02x}" for b in got))
                os.rename(partial, os.path.join(control, "released"))
                continue
            ready, _, _ = select.select([master], [], [], 0.05)
            if not ready:
                continue
            try:
                received.extend(os.read(master, 4096))
            except OSError:  # no one has the terminal open just now
                done.wait(0.01)

    reader = threading.Thread(target=read_far_side)
    reader.start()
    try:
        env = dict(os.environ, QUENLOW_TEST_COM="COM1",
                   QUENLOW_TEST_COM_HOLD="Z:" + control.replace("/", "\\"))
        status = subprocess.call([wine, suite] + args, env=env, timeout=110)
    finally:
        done.set()
        reader.join()
        os.remove(link)
        if previous is not None:
            os.symlink(previous, link)
        for name in os.listdir(control):
            os.remove(os.path.join(control, name))
        os.rmdir(control)
    settings = termios.tcgetattr(master)
    os.close(master)

    faults = []
    if status != 0:
        faults.append(f"the suite failed ({status})")
    if len(received) < 256:
        faults.append(f"only {len(received)} bytes arrived")
    wrong = [i for i, value in enumerate(received) if value != i % 256]
    if wrong:
        at = wrong[0]
        faults.append(f"byte {at} is 0x{received[at]:02X}, not 0x{at % 256:02X} "
                      f"({len(wrong)} wrong of {len(received)})")
    iflag, oflag, cflag, lflag, _, ospeed, _ = settings
    if ospeed != SUITE_RATE:
        faults.append(f"the line runs at speed constant {ospeed:#o}, not the suite's rate")
    if cflag & (termios.CSIZE | termios.PARENB | termios.CSTOPB | termios.CRTSCTS) != termios.CS8:
        faults.append(f"the line is not 8N1 without RTS/CTS (cflag {cflag:#o})")
    # ONLCR does nothing without OPOST (Wine clears OPOST and leaves ONLCR).
    translates = oflag & termios.OPOST and oflag & termios.ONLCR
    if translates or iflag & (termios.ICRNL | termios.IXON | termios.IXOFF):
        faults.append(f"the line translates or takes XON/XOFF (iflag {iflag:#o}, oflag {oflag:#o})")
    print(f"{len(received)} bytes at {terminal}; iflag {iflag:#o} oflag {oflag:#o} "
          f"cflag {cflag:#o} lflag {lflag:#o}")
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
