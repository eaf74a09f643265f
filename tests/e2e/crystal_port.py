#!/usr/bin/python3
"""The journey of a person with an FT232H: its crystal-timed entry chosen in
the port list and opened, a step of 10 µs typed (as "10us"), rows ticked in
the grid, played, watched and stopped, then the run in View > Run. The
program is quenlow-model-chip, the whole program with a software chip behind
the port's own calls, which writes the bytes its pins showed to a file.
Screenshots of the window playing and stopped, and of the run view, are kept
with the journeys' artifacts."""

import os
import re
import shutil
import sys

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import Program, Timeout, click_at, extents, key, screenshot, wait_for, walk, xdotool  # noqa: E402
from journeys import ARTIFACTS, WORK, press, run_journeys, set_edit  # noqa: E402
from run_view import label_starting  # noqa: E402
from virtual_box import choose, port_list  # noqa: E402

MODEL_CHIP = os.environ.get("QUENLOW_E2E_MODEL_CHIP")
CHIP_LABEL = "FT232H (serial QLE2E001, crystal-timed)"
# No row is the safe byte, so the pins' last byte tells the safe state apart.
PATTERN = [0x81, 0x42, 0x3C]
SAFE_BYTE = 0x00
# ModelChipPort keeps this many pin changes; a run that filled them lost its end.
TIMELINE_LIMIT = 1_000_000


def timing(program):
    """The timing display beside the step period, as the accessibility bus names it."""
    for node in walk(program.main_window()):
        if node.getRoleName() == "label" and (node.name or "").startswith("Timing"):
            return node.name
    return None


def wait_for_text(read, wanted, timeout, what):
    """Waits for read() to give wanted; a time-out says what it gave last."""
    seen = []

    def check():
        seen.append(read())
        return seen[-1] == wanted

    try:
        wait_for(check, timeout, what)
    except Timeout as timeout_error:
        raise Timeout(f"{timeout_error}: {seen[-1] if seen else None!r}, not {wanted!r}") from None


def tick_by_clicks(program, pattern):
    """Ticks each set bit's box with a click on it, and waits for the cell to read as ticked."""
    table = program.node("table", "Pattern")
    cells = table.queryTable()
    for row, value in enumerate(pattern):
        for bit in range(8):
            if not value >> bit & 1:
                continue
            cell = cells.getAccessibleAt(row, 7 - bit)  # the first column is bit 7
            x, y, w, h = extents(cell)
            click_at(x + 8, y + h // 2)  # the box sits at the cell's left end
            wait_for(lambda: cell.getState().contains(pyatspi.STATE_CHECKED), 5, f"row {row}, bit {bit} ticked")


def main_on_screen(program):
    """The main window's id among the program's windows of its title: the one mapped."""
    return wait_for(lambda: program.visible_window("Orvanel"), 10, "the main window on screen")


def check_run_view(program, played):
    """View > Run after the stop: the run's line with its steps, the lines named after the chip's data bus, and the
    first steps at the cursor, which are the bytes the pins showed first."""
    xdotool("windowactivate", "--sync", main_on_screen(program))
    key("alt+v")
    key("r")
    run = wait_for(lambda: program.visible_window("Run"), 10, "the Run window")
    frame = wait_for(lambda: next((w for w in program.app if w is not None and w.name == "Run"), None), 5,
                     "the Run window on the accessibility bus")
    line = wait_for(lambda: label_starting(program, frame, f"Run of {CHIP_LABEL} started"), 5, "the run's line")
    steps = re.search(r", a step every 10 µs: ([\d,.\u00a0 ]+) steps\.$", line)
    assert steps, line
    # The record holds the steps the pins showed, no more and no fewer.
    assert int(re.sub(r"\D", "", steps.group(1))) == len(played), (line, len(played))
    trace = program.node("filler", "Lines over time", root=frame)
    names = "Lines D7 (ADBUS7) to D0 (ADBUS0), "
    wait_for_text(lambda: trace.description[:len(names)], names, 5, "the lines named after the chip's data bus")

    x, y, _, h = extents(trace)
    click_at(x + 8, y + h // 2)  # on the line names: focus, no cursor
    key("Home")
    read = []
    for number in range(1, 2 * len(PATTERN) + 1):
        key("period")
        text = wait_for(lambda: (lambda t: t if t and t.startswith(f"Step {number} ") else None)(
            label_starting(program, frame, "Step ")), 5, f"step {number} at the cursor")
        read.append(int(re.search(r": 0x([0-9A-F]{2}) ", text).group(1), 16))
    assert read == list(played[:len(read)]), ([hex(b) for b in read], [hex(b) for b in played[:len(read)]])
    screenshot(os.path.join(ARTIFACTS, "crystal-port-run-view.png"), run)
    # The main window back on top of the view, for the clicks that follow.
    xdotool("windowactivate", "--sync", main_on_screen(program))


def read_pins(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


class ChipCopy:
    """quenlow-model-chip in a folder of its own, its settings beside it: the safe state all low."""

    def __init__(self):
        # Nothing here can be skipped: without the program there is no journey.
        assert MODEL_CHIP, "QUENLOW_E2E_MODEL_CHIP names no quenlow-model-chip"
        folder = os.path.join(WORK, "model-chip")
        os.makedirs(os.path.join(folder, "bin"))
        self.exe = os.path.join(folder, "bin", "quenlow-model-chip")
        shutil.copy(MODEL_CHIP, self.exe)
        with open(self.exe + ".ini", "w") as ini:
            ini.write("[frmMain]\nSafeState=1\n")
        # LPT1, opened at start, is a plain file.
        self.lpt1 = os.path.join(folder, "lpt1")
        open(self.lpt1, "wb").close()
        self.pins = os.path.join(folder, "pins")
        self.env = {"QUENLOW_LPT1": self.lpt1, "QUENLOW_MODEL_CHIP_PINS": self.pins}


def journey_crystal_port():
    """The FT232H's crystal-timed entry, a 10 µs step, ticked rows played and stopped: the rows, then the safe byte."""
    copy = ChipCopy()
    program = Program(copy.exe, copy.env)
    try:
        wid = main_on_screen(program)
        wait_for(lambda: program.status() == "LPT1 opened", 10, '"LPT1 opened" at start')
        set_edit(program, "Rows", str(len(PATTERN)))
        press(program, "Apply")
        tick_by_clicks(program, PATTERN)

        chosen, names = choose(program, port_list(program), re.escape(CHIP_LABEL))
        assert chosen == CHIP_LABEL, f"no {CHIP_LABEL!r} in the port list: {names}"
        press(program, "Open")
        wait_for(lambda: program.status() == f"{CHIP_LABEL} opened", 10, f'"{CHIP_LABEL} opened"')
        assert not program.alerts(), program.alert_texts()
        assert read_pins(copy.pins) is None, "no pins written before a stop"

        # "10us": xdotool types a "µ" by remapping a key, which the program
        # may read before the map changes; the README offers both spellings.
        set_edit(program, "Step period:", "10us")
        period = program.node("text", "Step period:")
        wait_for_text(lambda: period.queryText().getText(0, -1), "10us", 5, "the step typed")
        press(program, "Start")
        # 600 ticks of the chip's 60 MHz clock: the step set is the one asked.
        wait_for_text(lambda: timing(program), "Timing: 10 µs (10 µs), underruns: 0", 10,
                      "the step asked and set in the timing display, while playing")
        # The position moves: it shows more than one row.
        shown = set()

        def moved():
            now = program._position_label()
            if now != "-1":
                shown.add(now)
            return len(shown) >= 2

        wait_for(moved, 10, "the position to move")
        assert shown <= {str(row) for row in range(len(PATTERN))}, f"positions {shown}"
        assert not program.alerts(), program.alert_texts()
        screenshot(os.path.join(ARTIFACTS, "crystal-port-playing.png"), wid)

        press(program, "Stop")
        # Stopped: the underruns are shown only while playing (and none were).
        wait_for_text(lambda: timing(program), "Timing: 10 µs (10 µs)", 10, "the timing display of a stopped port")
        pins = wait_for(lambda: (lambda p: p if p and p[-1] == SAFE_BYTE else None)(read_pins(copy.pins)), 10,
                        "the safe byte on the pins after Stop")
        assert len(pins) < TIMELINE_LIMIT, f"the chip's timeline filled up ({len(pins)} pin changes)"
        # The safe byte as the port opened, the rows in order, over and over,
        # then the safe byte: nothing played after it.
        played = pins[1:-1]
        assert pins[0] == SAFE_BYTE, f"the pins began at {pins[0]:#04x}"
        assert len(played) >= 2 * len(PATTERN), f"{len(played)} steps played"
        wrong = next((i for i, b in enumerate(played) if b != PATTERN[i % len(PATTERN)]), None)
        assert wrong is None, (f"step {wrong} showed {played[wrong]:#04x}, not {PATTERN[wrong % len(PATTERN)]:#04x}: "
                               f"{[hex(b) for b in played[max(0, wrong - 4):wrong + 4]]}")
        print(f"    {len(played)} steps on the pins", flush=True)
        # The window shows the row the pins stopped at.
        last_row = str((len(played) - 1) % len(PATTERN))
        wait_for(lambda: program._position_label() == last_row, 5, f"the position at row {last_row}, the last played")
        assert not program.alerts(), program.alert_texts()
        screenshot(os.path.join(ARTIFACTS, "crystal-port-stopped.png"), wid)
        check_run_view(program, played)

        # Closed, the port's safe byte goes out once more, and nothing else.
        press(program, "Close")
        wait_for(lambda: program.status() == "Port closed", 5, '"Port closed"')
        wait_for(lambda: read_pins(copy.pins) == pins + bytes([SAFE_BYTE]), 10, "the safe byte once more at Close")
    finally:
        program.stop()


JOURNEYS = [journey_crystal_port]

if __name__ == "__main__":
    sys.exit(run_journeys(JOURNEYS))
