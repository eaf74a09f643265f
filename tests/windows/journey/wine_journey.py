#!/usr/bin/env python3
"""quenlow.exe from the unpacked zip, under Wine on a virtual display, as a person
uses it: the window shows, "LPT1 opened" appears in its status line, a few
boxes are ticked with the keyboard, Start (F5) sends exactly those bytes in
order at the period to LPT1 (a FIFO behind Wine's dosdevices/lpt1), and at the
close the INI file is written beside the .exe with Windows' line ends. The zip
is unpacked into a folder named in Cyrillic, as any name must work; --help,
--version and a refused option print to the console of a command prompt.

Usage (inside a virtual display with a window manager, WINEPREFIX set):
    wine_journey.py ZIP WORK_DIR ARTIFACTS_DIR

Wine's Qt exposes no accessibility tree to Linux, so the status line is read
from a screenshot (tesseract), and the controls are reached with the keys a
keyboard user presses.
"""
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import threading
import time
import zipfile

ZIP, WORK, ARTIFACTS = sys.argv[1:4]
PREFIX = os.environ["WINEPREFIX"]
PERIOD_MS = 50
# The file version the build gives the executable (the zip's name carries it too).
VERSION = os.path.basename(ZIP).split("-")[1]
# (data row, bit) ticked, and the bytes they make in a 4-row pattern.
TICKS = [(0, 0), (1, 7), (3, 1)]
EXPECTED = [0x01, 0x80, 0x00, 0x02]


class Failure(AssertionError):
    pass


def wait_for(predicate, timeout, what, interval=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def run_bytes(*args):
    return subprocess.run(args, check=True, capture_output=True).stdout


def xdotool(*args):
    return run("xdotool", *args)


def search(name):
    """The visible windows titled `name` exactly (none yet is no error)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], capture_output=True,
                           text=True)
    return found.stdout.split()


# Keys go through XTEST to the focused window, as a keyboard's would (a key
# sent to a window with XSendEvent is marked as synthetic).
def key(window, *keys):
    xdotool("windowactivate", "--sync", window)
    for k in keys:
        xdotool("key", "--clearmodifiers", k)
        time.sleep(0.15)


def type_text(window, text):
    xdotool("windowactivate", "--sync", window)
    xdotool("type", "--delay", "60", text)
    time.sleep(0.2)


class PortReader:
    """The FIFO behind LPT1: every byte with the time it arrived."""

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        # Opened first without blocking, so the program's open finds a reader.
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.got = []
        self.lock = threading.Lock()
        self.done = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while not self.done:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 4096)
            except BlockingIOError:
                continue
            now = time.monotonic()
            if not data:
                time.sleep(0.01)  # no writer at the moment
                continue
            with self.lock:
                self.got.extend((now, b) for b in data)

    def bytes(self):
        with self.lock:
            return list(self.got)

    def close(self):
        self.done = True
        self.thread.join()
        os.close(self.fd)


def status_text(window):
    """The window's bottom line, read from a screenshot."""
    shot = os.path.join(WORK, "window.png")
    run("import", "-window", window, shot)
    height = int(run("identify", "-format", "%h", shot))
    strip = os.path.join(WORK, "status.png")
    # The status bar is the last 19 pixels; enlarged, tesseract reads it reliably.
    run("convert", shot, "-crop", f"x22+0+{height - 22}", "+repage", "-colorspace", "Gray",
        "-resize", "400%", strip)
    return run("tesseract", strip, "-", "--psm", "7").strip()


def gray_image(png):
    """Width, height and one byte per pixel (grey) of a screenshot."""
    out = run_bytes("convert", png, "-colorspace", "Gray", "-depth", "8", "pgm:-")
    header, size, _, pixels = out.split(b"\n", 3)
    width, height = map(int, size.split())
    return width, height, pixels


def ticks_on_screen(png):
    """The ticked boxes the screenshot shows, as (visible data row, column
    from the left) pairs, and how many data rows are wholly in view. Data
    cells are white with 20-pixel cells and 1-pixel lines; a tick is the only
    near-black thing inside a box."""
    width, height, px = gray_image(png)
    at = lambda x, y: px[y * width + x]
    white = lambda y: sum(1 for x in range(42, 208) if at(x, y) == 255)
    top = next(y for y in range(150, height - 30) if white(y) >= 140 and white(y + 1) >= 140)
    line = next(x for x in range(30, 60) if at(x, top + 10) < 200)
    seen = set()
    rows = 0
    while top + 21 * rows + 19 < height - 24:
        y0 = top + 21 * rows
        for column in range(8):
            x0 = line + 2 + 21 * column
            dark = sum(1 for y in range(y0 + 3, y0 + 17) for x in range(x0 + 3, x0 + 17) if at(x, y) < 90)
            if dark >= 6:
                seen.add((rows, column))
        rows += 1
    return seen, rows


def main():
    os.makedirs(ARTIFACTS, exist_ok=True)
    unpacked = os.path.join(WORK, "распакован")
    with zipfile.ZipFile(ZIP) as z:
        z.extractall(unpacked)
    exe_dir = next(os.path.join(unpacked, d) for d in os.listdir(unpacked))
    exe = os.path.join(exe_dir, "quenlow.exe")
    assert os.path.isfile(exe), f"no quenlow.exe in {ZIP}"
    os.chmod(exe, 0o755)
    ini = os.path.join(exe_dir, "quenlow.ini")
    assert not os.path.exists(ini), "the zip holds an INI file"

    console(exe)
    port = PortReader(os.path.join(WORK, "lpt1.fifo"))
    device = os.path.join(PREFIX, "dosdevices", "lpt1")
    if os.path.lexists(device):
        os.remove(device)
    os.symlink(port.path, device)

    log = open(os.path.join(ARTIFACTS, "wine-quenlow.log"), "w")
    program = subprocess.Popen(["wine", exe], cwd=exe_dir, stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    try:
        window = wait_for(lambda: search("Orvanel"), 60,
                          "the main window")[0]
        print("window shown")
        xdotool("windowactivate", "--sync", window)
        seen = wait_for(lambda: (lambda t: t if "LPT1 opened" in t else None)(status_text(window)), 20,
                        '"LPT1 opened" in the status line')
        print(f'status line reads "{seen}"')
        run("import", "-window", window, os.path.join(ARTIFACTS, "wine-opened.png"))

        # Help, About: the version is the executable's VERSIONINFO resource, read back.
        key(window, "alt+h", "a")
        about = wait_for(lambda: search("About"), 15, "the about box")[0]
        about_png = os.path.join(ARTIFACTS, "wine-about.png")
        time.sleep(0.5)
        run("import", "-window", about, about_png)
        enlarged = os.path.join(WORK, "about.png")
        run("convert", about_png, "-colorspace", "Gray", "-resize", "300%", enlarged)
        about_text = run("tesseract", enlarged, "-", "--psm", "6")
        assert VERSION in about_text, f"the about box reads {about_text!r}, not version {VERSION}"
        print(f"about box shows version {VERSION}")
        key(about, "Escape")
        wait_for(lambda: not search("About"), 10, "the about box closed")

        # Into the grid: a press beside the first data cell's box, under the top
        # panel (145 pixels below the menu bar, which is about 20 high).
        xdotool("mousemove", "--window", window, "61", "200", "click", "1")
        time.sleep(0.3)
        # Shift+Tab from the grid: Stop, Start, the step period, Apply, the row count.
        key(window, *["shift+Tab"] * 5, "ctrl+a")
        type_text(window, "4")
        key(window, "Tab", "space", "Tab", "ctrl+a")
        type_text(window, str(PERIOD_MS))
        key(window, "Tab", "Tab", "Tab")  # Start, Stop, the grid
        for row, bit in TICKS:
            key(window, "ctrl+Home", *["Right"] * (7 - bit), *["Down"] * row, "space")
        ticked_png = os.path.join(ARTIFACTS, "wine-ticked.png")
        run("import", "-window", window, ticked_png)
        # The boxes show the ticks where they were made (the grid may have
        # scrolled: any first row in view will do), and nowhere else.
        seen, rows = ticks_on_screen(ticked_png)
        shown = [{(row - first, 7 - bit) for row, bit in TICKS if 0 <= row - first < rows} for first in range(4)]
        assert seen in shown, f"ticks shown at {sorted(seen)}, expected one of {[sorted(s) for s in shown]}"
        print(f"ticks on screen where they were made: {sorted(seen)}")

        before = len(port.bytes())
        key(window, "F5")
        wait_for(lambda: len(port.bytes()) >= before + 16, 20, "four rounds at the port")
        key(window, "F6")
        time.sleep(0.5)
        got = port.bytes()[before:]
        values = [b for _, b in got]
        print(f"port received {len(values)} bytes: {[hex(b) for b in values[:12]]} ...")
        rounds = len(values) // 4
        assert values[:rounds * 4] == EXPECTED * rounds, f"bytes out of order: {[hex(b) for b in values]}"
        gaps = [(b[0] - a[0]) * 1000 for a, b in zip(got, got[1:])]
        median = statistics.median(gaps)
        print(f"step interval: median {median:.1f} ms, min {min(gaps):.1f}, max {max(gaps):.1f} ms")
        # The median, not each gap: Wine catches missed steps up in a burst,
        # which Windows' documentation does not promise and the program does not ask for.
        assert abs(median - PERIOD_MS) <= PERIOD_MS * 0.2, f"median step {median:.1f} ms at {PERIOD_MS} ms"

        # Closing: the ticks were never saved, so the program asks; Discard.
        key(window, "alt+F4")
        question = wait_for(lambda: search("Quenlow"), 15,
                            "the question about unsaved changes")[0]
        key(question, "alt+d")
        assert program.wait(30) == 0, f"quenlow.exe ended with {program.returncode}"
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        log.close()
        port.close()
        os.remove(device)

    assert os.path.isfile(ini), "no quenlow.ini beside quenlow.exe after the close"
    text = open(ini, "rb").read()
    shutil.copy(ini, os.path.join(ARTIFACTS, "wine-quenlow.ini"))
    lines = text.split(b"\r\n")
    assert b"\n" not in text.replace(b"\r\n", b""), "a line of quenlow.ini ends without CR LF"
    assert lines[0] == b"[frmMain]", f"quenlow.ini begins with {lines[0]!r}"
    print(f"quenlow.ini beside the .exe: {len(lines) - 1} lines, all ending in CR LF")

    print("wine journey: passed")


def console(exe):
    """--help, --version and a refused option from a command prompt: their text
    in the prompt's console and Linux's exit codes, and no window."""
    cases = [("--version", 0, VERSION), ("--help", 0, "usage: quenlow [FILE]"),
             ("--frobnicate", 2, "quenlow: ")]
    for option, status, text in cases:
        done = subprocess.run(["wine", "cmd", "/c", "Z:" + exe.replace("/", "\\"),
                               option], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        out = (done.stdout + done.stderr).decode("utf-8", "replace")
        assert done.returncode == status, f"quenlow.exe {option} ended with {done.returncode}: {out!r}"
        assert text in out, f"quenlow.exe {option} printed {out!r}"
        assert not search("Orvanel"), f"quenlow.exe {option} opened a window"
    print("--version, --help and a refused option print to the prompt, exit 0, 0 and 2")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"wine journey: FAILED: {failure}")
        sys.exit(1)
