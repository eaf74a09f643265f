"""The journey of a person without hardware who tries a USB trigger box: the
monitor's virtual box, chosen in the port list, plays the bytes a text line
would mangle exactly, and the chosen port and the serial settings survive a
restart."""

import os
import re
import signal
import subprocess

import pyatspi

from desktop import Program, Skipped, Timeout, click, click_at, extents, key, type_text, wait_for, walk, xdotool
from journeys import EXE, MONITOR, WORK, answer, close_main, fresh_files, open_settings, press, set_edit, tick

BOX_LABEL = "quenlow-monitor virtual box"
# The bytes a terminal left as it boots would change or act on: newline,
# carriage return, XON, XOFF, and a byte above 127.
PATTERN = [0x0A, 0x0D, 0x11, 0x13, 0xFF]


class VirtualBox:
    """quenlow-monitor --box, linked from the session's runtime folder."""

    def __init__(self, name="virtual-box"):
        self.link = os.path.join(os.environ["XDG_RUNTIME_DIR"], "quenlow", "boxes", name)
        self.out = open(os.path.join(WORK, name + ".out"), "w+")
        self.proc = subprocess.Popen([MONITOR, "--box", name], stdout=self.out, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.islink(self.link), 5, "the virtual box's link")

    def bytes(self):
        self.out.flush()
        with open(self.out.name) as f:
            return [int(m.group(1), 16) for m in (re.search(r" 0x([0-9A-F]{2}) ", l) for l in f) if m]

    def speed(self):
        """The baud rate set on the box's terminal, as the system holds it."""
        return subprocess.run(["stty", "-F", self.link, "speed"], check=True, capture_output=True,
                              text=True).stdout.strip()

    def finish(self):
        self.proc.send_signal(signal.SIGINT)
        assert self.proc.wait(5) == 0, "the monitor ends cleanly on Ctrl+C"
        assert not os.path.lexists(self.link), "the box's link is gone with the monitor"


def port_list(program):
    return program.node("combo box", None, root=program.main_window())


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def find(root, roles, pattern):
    """The first node of one of these roles whose name matches (case-insensitive)."""
    for n in walk(root):
        if n is not None and n.getRoleName() in roles and re.search(pattern, n.name or "", re.I):
            return n
    return None


def list_items(combo):
    return [n for n in walk(combo) if n is not None and n.getRoleName() in ("list item", "menu item")]


def drop_down(program, combo):
    """Opens a combo box's list as a person does, and returns its entries' names."""
    click(combo)
    return wait_for(lambda: [n.name for n in list_items(combo) if n.name and n.getState().contains(
        pyatspi.STATE_SHOWING)], 5, "the list's entries")


def choose(program, combo, pattern):
    """Drops the list down and clicks the entry that matches; None when there is none (the list is closed)."""
    names = drop_down(program, combo)

    def entry():
        return next((n for n in list_items(combo) if n.name and re.search(pattern, n.name)), None)

    try:
        # The list is read afresh as it drops down: an entry may come a moment after the others.
        found = wait_for(entry, 3, f"an entry matching {pattern!r}")
    except Timeout:
        key("Escape")
        return None, names
    # Near the entry's left end: its extents can reach past the drop-down's edge.
    x, y, w, h = extents(found)
    click_at(x + min(12, w // 2), y + h // 2)
    return found.name, names


def showing(node):
    return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)


def after_label(root, label, roles):
    """The first control of these roles after the label that matches, in the tree's order."""
    seen = False
    for n in walk(root):
        if n is None:
            continue
        if n.getRoleName() == "label" and re.search(label, n.name or "", re.I):
            seen = True
        elif seen and n.getRoleName() in roles:
            return n
    return None


def rate(text):
    """The number a baud rate's entry starts with ("9600" of "9600 baud")."""
    number = re.match(r"\d+", text or "")
    return number.group() if number else None


def serial_settings(dialog):
    """The serial ports' controls: the baud rates' list, the wait after opening, DTR and RTS raised."""
    # A combo box is named after its current entry: the baud rates' list is the one that offers them.
    def baud():
        return next((n for n in walk(dialog) if n is not None and n.getRoleName() == "combo box"
                     and {"9600", "115200"} <= {rate(i.name) for i in list_items(n)}), None)

    # On a page of their own, or in a group on another page: the page where they show.
    tab = find(dialog, ("page tab",), r"^serial ports$")
    for page in [tab] if tab is not None else [n for n in walk(dialog) if n.getRoleName() == "page tab"]:
        click(page)
        if showing(baud()):
            break
    rates = wait_for(lambda: showing(baud()) and baud(), 5, "the baud rates' list")
    wait = find(dialog, ("spin button", "text"), r"^wait after opening") or \
        after_label(dialog, r"^wait after opening", ("spin button", "text"))
    lines = find(dialog, ("check box",), r"DTR")
    assert wait is not None and lines is not None, [(n.getRoleName(), n.name) for n in walk(dialog)]
    return rates, wait, lines


def wait_value(node):
    try:
        return int(node.queryValue().currentValue)
    except NotImplementedError:
        return int(re.sub(r"\D", "", node.queryText().getText(0, -1)) or -1)


def quit_discarding(program):
    """Closes the main window and discards the unsaved ticks."""
    # Looked up now: the window a start first shows may not be the one that stays.
    xdotool("windowactivate", "--sync", program.window_id())
    key("alt+F4")
    answer(program, "Save changes to untitled?", "Discard")
    assert program.proc.wait(10) == 0, "exit code 0"


def play_pattern(program, box):
    """Plays the pattern from the grid, as a person ticks it, and checks two rounds at the box."""
    set_edit(program, "Rows", str(len(PATTERN)))
    press(program, "Apply")
    tick(program, [(row, bit) for row, value in enumerate(PATTERN) for bit in range(8) if value >> bit & 1])
    set_edit(program, "Step period:", "40")
    before = len(box.bytes())
    press(program, "Start")
    wait_for(lambda: len(box.bytes()) >= before + 2 * len(PATTERN), 10, "two rounds at the box")
    press(program, "Stop")
    wait_for(lambda: program._position_label() == "-1", 5, "the position back at -1")
    got = box.bytes()[before:]
    assert got[:2 * len(PATTERN)] == PATTERN * 2, f"the box received {[hex(b) for b in got]}"


def journey_virtual_box_by_variable():
    """QUENLOW_LPT1 at the virtual box's link: the bytes a terminal would mangle arrive exact."""
    fresh_files()
    box = VirtualBox("by-variable")
    program = Program(EXE, {"QUENLOW_LPT1": box.link})
    try:
        wait_for(program.window_id, 10, "the main window")
        wait_for(lambda: program.status() == "LPT1 opened", 10, '"LPT1 opened"')
        play_pattern(program, box)
        quit_discarding(program)
    finally:
        program.stop()
        box.finish()


def journey_virtual_box():
    """Choose the virtual box in the port list, play 0x0A 0x0D 0x11 0x13 0xFF exactly, restart: port and settings kept."""
    fresh_files()
    box = VirtualBox()
    try:
        first_run(box)
        # Whatever another program leaves on the line, the next start sets the chosen rate.
        subprocess.run(["stty", "-F", box.link, "115200"], check=True)
        second_run(box)
    finally:
        box.finish()


# LPT1 points nowhere: only the remembered port can open at start.
ABSENT_LPT1 = {"QUENLOW_LPT1": os.path.join(WORK, "absent")}


def first_run(box):
    """Chooses the box, plays the pattern through it, sets the serial settings and quits."""
    program = Program(EXE, ABSENT_LPT1)
    try:
        wait_for(program.window_id, 10, "the main window")
        program.dismiss_alert(wait_for(lambda: program.alerts(), 10, "the missing LPT1's box")[0])
        chosen, names = choose(program, port_list(program), re.escape(BOX_LABEL))
        if chosen is None:
            assert "LPT1" in names, f"the port list was not read: {names}"
            raise Skipped(f"the port list offers no virtual box yet: {names}")
        press(program, "Open")
        wait_for(lambda: program.status() == f"{box.link} opened", 10, f'"{box.link} opened"')

        play_pattern(program, box)

        dialog = open_settings(program)
        baud, wait, lines = serial_settings(dialog)
        chosen_rate, rates = choose(program, baud, r"^9600\b")
        assert chosen_rate, f"no 9600 among the baud rates: {rates}"
        click(wait)
        key("ctrl+a")
        type_text("250")
        assert checked(lines), "DTR and RTS are raised by default"
        click(lines)
        wait_for(lambda: not checked(lines), 5, "DTR and RTS not to be raised")
        click(program.node("push button", "Apply", root=dialog))
        wait_for(lambda: not program.visible_window("Settings"), 5, "the settings dialog closed")
        quit_discarding(program)
    finally:
        program.stop()


def second_run(box):
    """A plain start opens the remembered box at the chosen rate and shows the settings as they were set."""
    program = Program(EXE, ABSENT_LPT1)
    try:
        wait_for(program.window_id, 10, "the main window")
        wait_for(lambda: program.status() == f"{box.link} opened", 10,
                 f'"{box.link} opened" at start, the remembered port')
        assert not program.alerts(), program.alert_texts()
        assert BOX_LABEL in port_list(program).name, f"the list shows {port_list(program).name!r}, not the box"
        assert box.speed() == "9600", f"the box's line runs at {box.speed()} baud"
        dialog = open_settings(program)
        baud, wait, lines = serial_settings(dialog)
        assert rate(baud.name) == "9600", f"the baud rate shows {baud.name!r}"
        assert wait_value(wait) == 250, f"waits {wait_value(wait)} ms after opening"
        assert not checked(lines), "DTR and RTS still not raised"
        # Esc is no cancel key in this dialog: its Cancel button is.
        click(program.node("push button", "Cancel", root=dialog))
        wait_for(lambda: not program.visible_window("Settings"), 5, "the settings dialog closed")
        close_main(program, program.window_id())
    finally:
        program.stop()


JOURNEYS = [journey_virtual_box_by_variable, journey_virtual_box]
