"""Journeys of a person who uses the keyboard alone or a screen reader: the
menus, the function keys and Tab; the pattern grid and a settings check box as
AT-SPI shows them to a screen reader."""

import os
import time

import pyatspi
from gi.repository import GLib

from desktop import Program, click, key, wait_for, window_state, xdotool
from journeys import (EXE, Monitor, close_main, fresh_files, ini_values, open_settings, press, set_edit,  # noqa: E402
                      tick)


class Heard:
    """What a screen reader hears: focus moves and ticks, from the accessibility bus."""

    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self._on_event, "object:state-changed:focused",
                                               "object:state-changed:checked")

    def _on_event(self, event):
        try:
            name = event.source.name
        except Exception:  # the source may be gone already
            name = None
        self.events.append((event.type, name, event.detail1))

    def pump(self, seconds=0.3):
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while context.iteration(False):
                pass
            time.sleep(0.02)

    def heard(self, kind, name, value=1):
        return any(t.endswith(kind) and n == name and d == value for t, n, d in self.events)

    def wait(self, kind, name, value=1, timeout=5):
        def got():
            self.pump(0.1)
            return self.heard(kind, name, value)

        return wait_for(got, timeout, f"{kind} of {name!r} heard")

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._on_event, "object:state-changed:focused",
                                                 "object:state-changed:checked")


def states(node):
    return node.getState()


def checked(node):
    return states(node).contains(pyatspi.STATE_CHECKED)


def toggle(node):
    """Runs the node's Toggle action, as a screen reader's command does."""
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = next((i for i, n in enumerate(names) if n.lower() == "toggle"), None)
    assert index is not None, f"no Toggle action among {names}"
    action.doAction(index)


def walk_outside_tables(node, depth=0):
    """The tree down to the tables, without their thousands of cells."""
    if node is None or depth > 12:
        return
    yield node
    if node.getRoleName() == "table":
        return
    for child in node:
        yield from walk_outside_tables(child, depth + 1)


def focused_control(program):
    window = program.main_window()
    for node in walk_outside_tables(window):
        if node.getRoleName() != "frame" and states(node).contains(pyatspi.STATE_FOCUSED):
            return node.getRoleName(), node.name
    return None


def start_with_monitor(monitor_cls, name):
    monitor = monitor_cls(name)
    program = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    wait_for(lambda: program.status() == "LPT1 opened", 10, '"LPT1 opened"')
    return monitor, program


def journey_keyboard():
    """Alt+F opens the File menu, F10 and Alt reach the menu bar, mnemonics run commands, Tab reads in order."""
    monitor, program = start_with_monitor(Monitor, "lpt1-keys")
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        xdotool("windowactivate", "--sync", wid)
        bar = program.node("menu bar")
        items = {n.name: n for n in bar}
        assert list(items) == ["File", "Edit", "View", "Configuration", "Help"], f"menus named {list(items)}"

        def showing(menu_name):
            menu = items[menu_name]
            return states(menu).contains(pyatspi.STATE_SELECTED) or any(
                states(n).contains(pyatspi.STATE_SHOWING) for n in menu)

        def log_window_visible():
            return program.visible_window("Log") is not None

        assert not showing("File") and not showing("View"), "a menu open before any key"
        key("alt+f")
        wait_for(lambda: showing("File"), 5, "the File menu open after Alt+F")
        key("Escape")
        key("Escape")

        # A command's mnemonic inside a menu opened by its own: View, Log.
        key("alt+v")
        wait_for(lambda: showing("View"), 5, "the View menu open after Alt+V")
        key("l")
        wait_for(log_window_visible, 5, "the log window, opened with Alt+V, L")
        xdotool("windowactivate", "--sync", program.visible_window("Log"))
        key("alt+F4")
        wait_for(lambda: not log_window_visible(), 5, "the log window closed")
        xdotool("windowactivate", "--sync", wid)

        # F10 opens the first menu; Right, Right moves on past Edit to View, whose first command Enter runs.
        key("F10")
        wait_for(lambda: showing("File"), 5, "the menu bar reached with F10")
        key("Right")
        wait_for(lambda: showing("Edit"), 5, "Edit after F10, Right")
        key("Right")
        wait_for(lambda: showing("View"), 5, "View after F10, Right, Right")
        key("Return")
        wait_for(log_window_visible, 5, "the log window, opened with F10, Right, Right, Enter")
        xdotool("windowactivate", "--sync", program.visible_window("Log"))
        key("alt+F4")
        wait_for(lambda: not log_window_visible(), 5, "the log window closed")
        xdotool("windowactivate", "--sync", wid)

        # Alt alone selects the menu bar; the arrows and Enter go on from there.
        key("alt")
        key("Right")
        key("Right")
        key("Return")
        wait_for(lambda: showing("View"), 5, "View opened after Alt, Right, Right, Enter")
        key("Return")
        wait_for(log_window_visible, 5, "the log window, opened with Alt, Right, Right, Enter, Enter")
        xdotool("windowactivate", "--sync", program.visible_window("Log"))
        key("alt+F4")
        xdotool("windowactivate", "--sync", wid)

        # Tab walks the window as it reads, from the row count round to it again.
        click(program.node("text", "Rows"))
        wait_for(lambda: focused_control(program) == ("text", "Rows"), 5, "the row count focused")
        expected = [("push button", "Apply"), ("text", "Step period:"), ("push button", "Start"),
                    ("push button", "Stop"), ("table", "Pattern"), ("combo box", None), ("push button", "Open"),
                    ("push button", "Close"), ("text", "Rows")]

        def focused_is(step):
            got = focused_control(program)
            return got is not None and got[0] == step[0] and (step[1] is None or got[1] == step[1])

        for step in expected:
            key("Tab")
            wait_for(lambda: focused_is(step), 5, f"{step} focused after Tab (got {focused_control(program)})")

        # The function keys: F8 closes the port, F7 opens it, F5 plays, F6 stops.
        key("F8")
        wait_for(lambda: program.status() == "Port closed", 5, '"Port closed" after F8')
        key("F7")
        wait_for(lambda: program.status() == "LPT1 opened", 5, '"LPT1 opened" after F7')
        before = len(monitor.bytes())
        key("F5")
        wait_for(lambda: len(monitor.bytes()) >= before + 2, 10, "bytes at the port after F5")
        key("F6")
        wait_for(lambda: program._position_label() == "-1", 5, "stopped after F6")
    finally:
        program.stop()
        monitor.finish()


def journey_screen_reader_grid():
    """The grid as a screen reader reads it: a table of named check boxes, headers, ticks, focus and Toggle."""
    heard = Heard()
    monitor, program = start_with_monitor(Monitor, "lpt1-reader")
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        xdotool("windowactivate", "--sync", wid)
        set_edit(program, "Rows", "4")
        press(program, "Apply")
        table = program.node("table", "Pattern")
        cells = table.queryTable()
        wait_for(lambda: cells.nRows == 4, 5, "four rows after Apply")
        assert cells.nColumns == 8, f"{cells.nColumns} columns"
        assert cells.getColumnHeader(0).name == "7", cells.getColumnHeader(0).name
        assert cells.getColumnHeader(7).name == "0", cells.getColumnHeader(7).name
        assert cells.getRowHeader(3).name == "3", cells.getRowHeader(3).name
        for row, column, name in ((0, 0, "row 0, bit 7"), (3, 0, "row 3, bit 7"), (2, 5, "row 2, bit 2")):
            cell = cells.getAccessibleAt(row, column)
            assert cell.name == name, f"cell ({row}, {column}) named {cell.name!r}"
            assert cell.getRoleName() == "check box", cell.getRoleName()
            assert not checked(cell), f"{name} ticked on a fresh pattern"

        # The keyboard: the current cell's moves are heard, and so is the space bar's tick.
        tick(program, [(3, 7)])
        row3 = cells.getAccessibleAt(3, 0)
        wait_for(lambda: checked(row3), 5, "row 3, bit 7 ticked after Space")
        heard.wait("checked", "row 3, bit 7")
        key("Right")
        heard.wait("focused", "row 3, bit 6")
        assert states(cells.getAccessibleAt(3, 1)).contains(pyatspi.STATE_FOCUSED)
        key("Up")
        heard.wait("focused", "row 2, bit 6")

        # Toggle ticks a cell as the space bar does, and the byte reaches the port,
        # also from row 0, which the moves above have scrolled out of view.
        row0 = cells.getAccessibleAt(0, 7)
        assert row0.name == "row 0, bit 0", row0.name
        toggle(row0)
        wait_for(lambda: checked(row0), 5, "row 0, bit 0 ticked by Toggle")

        heard.wait("checked", "row 0, bit 0")
        set_edit(program, "Step period:", "20")
        before = len(monitor.bytes())
        press(program, "Start")
        wait_for(lambda: len(monitor.bytes()) >= before + 8, 10, "two rounds at the port")
        press(program, "Stop")
        got = monitor.bytes()[before:before + 8]
        assert got == [0x01, 0x00, 0x00, 0x80] * 2, f"port received {[hex(b) for b in got]}"
        toggle(row0)
        wait_for(lambda: not checked(row0), 5, "row 0, bit 0 unticked by a second Toggle")
    finally:
        heard.close()
        program.stop()
        monitor.finish()


def journey_settings_toggle():
    """"Window always on top" changed through its accessible Toggle takes effect on Apply and is saved."""
    fresh_files()
    monitor, program = start_with_monitor(Monitor, "lpt1-toggle")
    try:
        dialog = open_settings(program)
        click(program.node("page tab", "General", root=dialog))
        box = program.node("check box", "Window always on top", root=dialog)
        toggle(box)
        wait_for(lambda: checked(box), 5, "the box ticked by Toggle")
        click(program.node("push button", "Apply", root=dialog))
        wid = program.window_id()
        wait_for(lambda: "_NET_WM_STATE_ABOVE" in window_state(wid), 5, "the window on top after Apply")
        close_main(program, wid)
        assert ini_values().get("AlwaysOnTop") == "1", ini_values()
    finally:
        program.stop()
        monitor.finish()


JOURNEYS = [journey_keyboard, journey_screen_reader_grid, journey_settings_toggle]
