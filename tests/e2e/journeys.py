#!/usr/bin/python3
"""Quenlow as a person meets it. Each journey starts the installed program on
the virtual display, drives it with the mouse and keyboard, and reads what
reaches the port through the monitor or a FIFO."""

import glob
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop import (Program, Skipped, Timeout, above_all, active_window, click, click_at, extents,  # noqa: E402
                     frame_size, key, outer_position, screenshot, type_text, wait_for, walk, window_state, xdotool)

PREFIX = os.environ["QUENLOW_E2E_PREFIX"]
WORK = os.environ["QUENLOW_E2E_WORK"]
ARTIFACTS = os.environ["QUENLOW_E2E_ARTIFACTS"]
EXE = os.path.join(PREFIX, "bin", "quenlow")
MONITOR = os.path.join(PREFIX, "bin", "quenlow-monitor")
INI = os.path.join(PREFIX, "bin", "quenlow.ini")
LOG = os.path.join(PREFIX, "bin", "quenlow.log")
# The recovery file of an unsaved pattern goes to the user's state folder: a private one here.
STATE = os.path.join(WORK, "state")
os.environ["XDG_STATE_HOME"] = STATE
RECOVERY_FOLDER = os.path.join(STATE, "quenlow")


def recovery_files():
    """Each copy's recovery file."""
    return glob.glob(os.path.join(RECOVERY_FOLDER, "recovery*.qpat"))


def remove_recovery_files():
    for path in recovery_files():
        os.remove(path)


class Monitor:
    """The virtual port monitor on a FIFO of its own."""

    def __init__(self, name, vcd=None):
        self.fifo = os.path.join(WORK, name)
        self.out = open(os.path.join(WORK, name + ".out"), "w+")
        args = [MONITOR, self.fifo] + (["--vcd", vcd] if vcd else [])
        self.proc = subprocess.Popen(args, stdout=self.out, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.fifo), 5, "the monitor's FIFO")

    def lines(self):
        self.out.flush()
        with open(self.out.name) as f:
            return f.read().splitlines()

    def bytes(self):
        return [int(m.group(1), 16) for m in (re.search(r" 0x([0-9A-F]{2}) ", l) for l in self.lines()) if m]

    def intervals(self):
        """The interval before each byte after the first, in ms."""
        return [float(m.group(1)) for m in (re.search(r"\+ *([0-9.]+) ms", l) for l in self.lines()) if m]

    def finish(self):
        self.proc.send_signal(signal.SIGINT)
        assert self.proc.wait(5) == 0, "the monitor ends cleanly on Ctrl+C"
        return self.lines()


class FifoReader:
    """A bare FIFO whose reader the test controls."""

    def __init__(self, name):
        self.path = os.path.join(WORK, name)
        os.mkfifo(self.path)
        self.fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        self.received = bytearray()

    def drain(self):
        try:
            while True:
                chunk = os.read(self.fd, 4096)
                if not chunk:
                    break
                self.received += chunk
        except BlockingIOError:
            pass
        return bytes(self.received)

    def close(self):
        os.close(self.fd)


def set_edit(program, label, text):
    edit = program.node("text", label)
    click(edit)
    key("ctrl+a")
    type_text(text)


def press(program, caption):
    click(program.node("push button", caption))


def tick(program, cells):
    """Ticks the boxes at (data row, bit) with the keyboard: the grid's current
    cell moves with the arrows and the space bar toggles it."""
    grid = program.node("filler", "Pattern") if False else find_grid(program)
    x, y, w, h = extents(grid)
    # A press at the right edge of the first data cell, outside its box, makes it current.
    click_at(x + 40 + 3 + 18, y + 21 + 10)
    for row, bit in cells:
        key("ctrl+Home")
        for _ in range(7 - bit):
            key("Right")
        for _ in range(row):
            key("Down")
        key("space")


def find_grid(program):
    for role in ("scroll pane", "table", "filler", "panel"):
        for n in program.nodes(role):
            if n.name == "Pattern":
                return n
    raise AssertionError("no grid named Pattern")


def journey_first_start():
    """First start with no INI file: placement, automatic open, play, stop, close."""
    if os.path.exists(INI):
        os.remove(INI)
    monitor = Monitor("lpt1", vcd=os.path.join(ARTIFACTS, "journey1.vcd"))
    program = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    try:
        program.main_window()
        wid = wait_for(program.window_id, 10, "the main window on screen")
        assert outer_position(wid) == (30, 30), f"window at {outer_position(wid)}"
        wait_for(lambda: program.status() == "LPT1 opened", 5, '"LPT1 opened"')

        set_edit(program, "Rows", "3")
        press(program, "Apply")
        tick(program, [(0, 7), (1, 0), (2, 3), (2, 2), (2, 1), (2, 0)])
        set_edit(program, "Step period:", "40")
        press(program, "Start")
        wait_for(lambda: len(monitor.bytes()) >= 9, 10, "nine bytes at the port")
        screenshot(os.path.join(ARTIFACTS, "journey1-main-window.png"), wid)
        press(program, "Stop")
        wait_for(lambda: program._position_label() == "-1", 5, "the position back at -1")
        time.sleep(0.3)
        got = monitor.bytes()
        assert got[:9] == [0x80, 0x01, 0x0F] * 3, f"port received {[hex(b) for b in got[:9]]}"
        settled = len(got)
        time.sleep(0.5)
        assert len(monitor.bytes()) == settled, "Stop stops the output"

        xdotool("windowactivate", "--sync", wid)
        key("alt+F4")
        answer(program, "Save changes to untitled?", "Discard")
        assert program.proc.wait(10) == 0, "exit code 0"
        with open(INI) as f:
            ini = f.read()
        for k in ("AppWidth", "AppHeight", "AppPositionX", "AppPositionY", "Maximized", "AlwaysOnTop",
                  "LogToFile", "MaxUiLogLines"):
            assert re.search(rf"^{k}=", ini, re.M), f"{k} in the INI file"
    finally:
        program.stop()
        lines = monitor.finish()
    assert any(l.startswith("bytes:") for l in lines), "the monitor prints its summary"
    with open(os.path.join(ARTIFACTS, "journey1.vcd")) as f:
        vcd = f.read()
    assert "$enddefinitions $end" in vcd, "a complete VCD header"
    changes = re.findall(r"^b([01]{8}) \)$", vcd, re.M)
    assert [int(c, 2) for c in changes[:3]] == [0x80, 0x01, 0x0F], f"VCD holds the bytes: {changes[:3]}"


def journey_second_copy():
    """A second copy finds LPT1 busy; the first keeps playing."""
    monitor = Monitor("lpt1-shared")
    first = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    second = None
    try:
        wait_for(lambda: first.status() == "LPT1 opened", 5, "the first copy's port")
        tick(first, [(0, 0)])
        set_edit(first, "Step period:", "20")
        press(first, "Start")
        wait_for(lambda: len(monitor.bytes()) >= 5, 10, "the first copy playing")

        second = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
        alert = wait_for(lambda: second.alerts(), 10, "the second copy's box")
        caption, labels = second.alert_texts()[0]
        assert caption == "Could not open LPT port", caption
        assert "LPT1: Device or resource busy" in labels, labels
        before = len(monitor.bytes())
        time.sleep(0.5)
        assert len(monitor.bytes()) > before, "the first copy keeps playing"
        second.dismiss_alert(alert[0])
        time.sleep(0.3)
        assert second.alive(), "the second copy keeps running"
        assert not second.alerts(), "one box only"
    finally:
        if second:
            second.stop()
        first.stop()
        monitor.finish()


def journey_reader_vanishes():
    """The port's reader goes away mid-run: one box, output stops, still responsive."""
    fifo = FifoReader("lpt1-vanishing")
    program = Program(EXE, {"QUENLOW_LPT1": fifo.path})
    try:
        wait_for(lambda: program.status() == "LPT1 opened", 5, "the port")
        set_edit(program, "Step period:", "20")
        press(program, "Start")
        wait_for(lambda: len(fifo.drain()) >= 3, 10, "bytes at the port")
        fifo.close()
        alert = wait_for(lambda: program.alerts(), 10, "the write error box")
        time.sleep(0.5)
        texts = program.alert_texts()
        assert len(texts) == 1, texts
        assert texts[0][0] == "Write error", texts
        assert "LPT1: Broken pipe" in texts[0][1], texts
        failed_at = program._position_label()
        assert failed_at != "-1"
        program.dismiss_alert(alert[0])
        press(program, "Stop")
        wait_for(lambda: program._position_label() == "-1", 5, "a responsive window")
    finally:
        program.stop()


def open_settings(program):
    click(program.node("menu item", "Configuration"))
    click(program.node("menu item", "Settings"))
    return wait_for(lambda: next(n for n in program.app if n is not None and n.name == "Settings"), 5,
                    "the settings dialog")


def journey_settings():
    """Log to file applies at once and the next start logs into it; stay on top applies at once."""
    for path in (LOG, INI):
        if os.path.exists(path):
            os.remove(path)
    program = Program(EXE, {"QUENLOW_LPT1": os.path.join(WORK, "absent")})
    try:
        alert = wait_for(lambda: program.alerts(), 10, "the missing port's box")
        program.dismiss_alert(alert[0])
        dialog = open_settings(program)
        click(program.node("page tab", "Logging", root=dialog))
        click(program.node("check box", "Log to file", root=dialog))
        click(program.node("push button", "Apply", root=dialog))
        wait_for(lambda: os.path.exists(LOG), 5, "the log file beside the executable")

        dialog = open_settings(program)
        click(program.node("page tab", "General", root=dialog))
        click(program.node("check box", "Window always on top", root=dialog))
        click(program.node("push button", "Apply", root=dialog))
        wid = program.window_id()
        wait_for(lambda: "_NET_WM_STATE_ABOVE" in window_state(wid), 5, "the window on top")

        xdotool("windowactivate", "--sync", wid)
        key("alt+F4")
        assert program.proc.wait(10) == 0
    finally:
        program.stop()

    again = Program(EXE, {"QUENLOW_LPT1": os.path.join(WORK, "absent")})
    try:
        wait_for(lambda: "Application started" in open(LOG).read(), 10, "the next start's line in the log file")
        wid = wait_for(again.window_id, 10, "the main window")
        wait_for(lambda: "_NET_WM_STATE_ABOVE" in window_state(wid), 5, "stay-on-top kept across starts")
    finally:
        again.stop()


def fresh_files(ini_text=None):
    for path in (LOG, INI):
        if os.path.exists(path):
            os.remove(path)
    if ini_text is not None:
        with open(INI, "w") as f:
            f.write(ini_text)


def ini_values():
    with open(INI) as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line)


def started_lines():
    with open(LOG) as f:
        return f.read().count("Application started")


def close_main(program, wid):
    xdotool("windowactivate", "--sync", wid)
    key("alt+F4")
    assert program.proc.wait(10) == 0, "exit code 0"


def journey_status_line_survives_menus():
    """The status line keeps the port's state while menus open and commands are pointed at."""
    monitor = Monitor("lpt1-status")
    program = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    try:
        wait_for(lambda: program.status() == "LPT1 opened", 10, '"LPT1 opened"')
        for menu, command in (("View", "Log"), ("Configuration", "Settings"), ("Help", "About")):
            click(program.node("menu item", menu))
            item = program.node("menu item", command)
            x, y, w, h = extents(item)
            xdotool("mousemove", "--sync", x + w // 2, y + h // 2)
            time.sleep(0.3)
            assert program.status() == "LPT1 opened", f"with {menu} open: {program.status()!r}"
            key("Escape")
            key("Escape")
        press(program, "Close")
        wait_for(lambda: program.status() == "Port closed", 5, '"Port closed"')
        click(program.node("menu item", "Help"))
        time.sleep(0.3)
        key("Escape")
        assert program.status() == "Port closed", program.status()
    finally:
        program.stop()
        monitor.finish()


def journey_stay_on_top_in_place():
    """Stay-on-top switches the shown window in place; dialogs open above the main and log windows."""
    fresh_files("[Logging]\nLogToFile=1\n")
    monitor = Monitor("lpt1-on-top")
    program = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        wait_for(lambda: program.status() == "LPT1 opened", 10, '"LPT1 opened"')
        click(program.node("menu item", "View"))
        click(program.node("menu item", "Log"))
        log_wid = wait_for(lambda: program.visible_window("Log"), 5, "the log window")
        assert "_NET_WM_STATE_ABOVE" in window_state(log_wid), "the log window stays on top"
        xdotool("windowactivate", "--sync", wid)
        position = outer_position(wid)

        for on in (True, False):
            dialog = open_settings(program)
            settings_wid = wait_for(lambda: program.visible_window("Settings"), 5, "the dialog on screen")
            wait_for(lambda: above_all(settings_wid, [wid, log_wid]), 5, "the dialog above the main and log windows")
            click(program.node("page tab", "General", root=dialog))
            click(program.node("check box", "Window always on top", root=dialog))
            click(program.node("push button", "Apply", root=dialog))
            wait_for(lambda: ("_NET_WM_STATE_ABOVE" in window_state(wid)) == on, 5, f"on top {on} for the WM")
            wait_for(lambda: active_window() == wid, 5, "the main window active again")
            assert outer_position(wid) == position, f"moved to {outer_position(wid)}"
            time.sleep(0.3)
            assert started_lines() == 1, f"{started_lines()} lines 'Application started' after a switch"

            click(program.node("menu item", "Help"))
            click(program.node("menu item", "About"))
            about_wid = wait_for(lambda: program.visible_window("About"), 5, "the about box")
            wait_for(lambda: above_all(about_wid, [wid, log_wid]), 5, "the about box above the main and log windows")
            key("Escape")
            wait_for(lambda: not program.visible_window("About"), 5, "the about box closed")
        close_main(program, wid)
        assert ini_values()["AlwaysOnTop"] == "0"
    finally:
        program.stop()
        monitor.finish()


def journey_box_above_a_main_window_on_top():
    """A message box opens above a main window that stays on top."""
    fresh_files("[frmMain]\nAlwaysOnTop=1\n")
    program = Program(EXE, {"QUENLOW_LPT1": os.path.join(WORK, "absent")})
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        wait_for(lambda: "_NET_WM_STATE_ABOVE" in window_state(wid), 5, "the main window on top")
        alert = wait_for(lambda: program.alerts(), 10, "the missing port's box")
        box = wait_for(lambda: program.visible_window("Could not open LPT port"), 5, "the box on screen")
        wait_for(lambda: above_all(box, [wid]), 5, "the box above the main window")
        program.dismiss_alert(alert[0])
    finally:
        program.stop()


def journey_placement_is_the_frame():
    """A short window at the screen's corner, and a maximized start restored, keep their stored placement."""
    fresh_files("[frmMain]\nAppPositionX=0\nAppPositionY=0\nAppHeight=200\n")
    program = Program(EXE, {"QUENLOW_LPT1": os.path.join(WORK, "absent")})
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        alert = wait_for(lambda: program.alerts(), 10, "the missing port's box")
        program.dismiss_alert(alert[0])
        wait_for(lambda: outer_position(wid) == (0, 0), 5, "the title bar at 0,0")
        assert frame_size(wid)[1] == 200, f"frame {frame_size(wid)}"
        close_main(program, wid)
        values = ini_values()
        assert (values["AppPositionX"], values["AppPositionY"], values["AppHeight"]) == ("0", "0", "200"), values
    finally:
        program.stop()

    fresh_files("[frmMain]\nMaximized=1\nAppPositionX=40\nAppPositionY=50\nAppHeight=300\n")
    program = Program(EXE, {"QUENLOW_LPT1": os.path.join(WORK, "absent")})
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        alert = wait_for(lambda: program.alerts(), 10, "the missing port's box")
        program.dismiss_alert(alert[0])
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in window_state(wid), 5, "a maximized window")
        # A double click on the title bar restores it, as a person would.
        x, y = outer_position(wid)
        xdotool("mousemove", "--sync", x + 60, y + 8)
        xdotool("click", "--repeat", "2", "--delay", "80", "1")
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in window_state(wid), 5, "the window restored")
        wait_for(lambda: outer_position(wid) == (40, 50) and frame_size(wid)[1] == 300, 5,
                 "the loaded normal placement")
        close_main(program, wid)
        values = ini_values()
        assert (values["Maximized"], values["AppPositionX"], values["AppPositionY"],
                values["AppHeight"]) == ("0", "40", "50", "300"), values
    finally:
        program.stop()


def journey_stop_signal_saves():
    """SIGTERM closes the main window as its close button does: the settings are saved."""
    fresh_files()
    program = Program(EXE, {"QUENLOW_LPT1": os.path.join(WORK, "absent")})
    try:
        wid = wait_for(program.window_id, 10, "the main window, titled as designed")
        alert = wait_for(lambda: program.alerts(), 10, "the missing port's box")
        program.dismiss_alert(alert[0])
        xdotool("windowmove", wid, 200, 150)
        wait_for(lambda: outer_position(wid) != (30, 30), 5, "the window moved")
        moved = outer_position(wid)
        program.proc.send_signal(signal.SIGTERM)
        assert program.proc.wait(10) == 0, "exit code 0 after SIGTERM"
        values = ini_values()
        assert (int(values["AppPositionX"]), int(values["AppPositionY"])) == moved, (values, moved)
    finally:
        program.stop()


def answer(program, question, button):
    """Waits for the question box with this text and presses one of its buttons."""
    def find():
        for alert in program.alerts():
            if any(c.getRoleName() == "label" and c.name == question for c in walk(alert)):
                return alert
        return None

    box = wait_for(find, 10, f"the question {question!r}")
    click(program.node("push button", button, root=box))
    wait_for(lambda: find() is None, 5, "the question gone")


def file_section(program):
    """The pattern file's section on the right of the status bar: its name, "*" while unsaved."""
    labels = [n.name for n in walk(program.node("status bar")) if n.getRoleName() == "label"]
    return labels[-1] if labels else None


def journey_save_and_open_from_the_command_line():
    """Ticks, Save As through the dialog, quit, `quenlow FILE`: the same bytes at the same period."""
    fresh_files()
    path = os.path.join(WORK, "relay.qpat")
    monitor = Monitor("lpt1-files")
    program = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        wait_for(lambda: program.status() == "LPT1 opened", 10, '"LPT1 opened"')
        set_edit(program, "Rows", "3")
        press(program, "Apply")
        tick(program, [(0, 7), (1, 0), (2, 3), (2, 2)])
        set_edit(program, "Step period:", "40")
        assert file_section(program) == "untitled*", file_section(program)
        xdotool("windowactivate", "--sync", wid)
        key("ctrl+shift+s")
        dialog = wait_for(lambda: program.visible_window("Save Pattern As"), 10, "the save dialog")
        xdotool("windowactivate", "--sync", dialog)
        time.sleep(0.5)
        key("ctrl+a")
        type_text(path)
        key("Return")
        wait_for(lambda: os.path.exists(path), 10, "the pattern file")
        with open(path) as f:
            assert f.read() == "Quenlow pattern 1\nperiod 40 ms\n10000000\n00000001\n00001100\n"
        wait_for(lambda: file_section(program) == "relay.qpat", 5, "the file's name without a star")
        close_main(program, wid)
        with open(INI) as f:
            assert f"Recent1={path}" in f.read(), "the file among the recent ones"
    finally:
        program.stop()

    again = Program(EXE, {"QUENLOW_LPT1": monitor.fifo}, args=[path])
    try:
        wait_for(lambda: again.status() == "LPT1 opened", 10, '"LPT1 opened"')
        assert file_section(again) == "relay.qpat", file_section(again)
        before = len(monitor.bytes())
        press(again, "Start")
        wait_for(lambda: len(monitor.bytes()) >= before + 7, 10, "the reopened pattern playing")
        press(again, "Stop")
        got = monitor.bytes()[before:before + 6]
        assert got == [0x80, 0x01, 0x0C] * 2, f"port received {[hex(b) for b in got]}"
        steps = sorted(monitor.intervals()[before:before + 6])
        assert 20 < steps[3] < 60, f"bytes {steps} ms apart, not 40"
    finally:
        again.stop()
        monitor.finish()


def journey_close_asks_first():
    """Closing with unsaved ticks asks; Cancel keeps the window, Discard closes."""
    fresh_files()
    program = Program(EXE, {"QUENLOW_LPT1": os.path.join(WORK, "absent")})
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        program.dismiss_alert(wait_for(lambda: program.alerts(), 10, "the missing port's box")[0])
        tick(program, [(0, 0)])
        xdotool("windowactivate", "--sync", wid)
        key("alt+F4")
        answer(program, "Save changes to untitled?", "Cancel")
        time.sleep(0.5)
        assert program.alive(), "Cancel keeps the program"
        assert program.visible_window("Orvanel"), "Cancel keeps the window"
        assert not os.path.exists(INI), "a cancelled close saves nothing"
        xdotool("windowactivate", "--sync", wid)
        key("alt+F4")
        answer(program, "Save changes to untitled?", "Discard")
        assert program.proc.wait(10) == 0, "Discard closes"
        assert not recovery_files(), "discarded work leaves no recovery file"
    finally:
        program.stop()


def journey_stop_signal_keeps_work():
    """SIGTERM with unsaved ticks, start again: Restore gives the bytes back."""
    fresh_files()
    monitor = Monitor("lpt1-recovery")
    program = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    try:
        wait_for(lambda: program.status() == "LPT1 opened", 10, '"LPT1 opened"')
        set_edit(program, "Rows", "2")
        press(program, "Apply")
        tick(program, [(0, 6), (1, 1)])
        set_edit(program, "Step period:", "30")
        program.proc.send_signal(signal.SIGTERM)
        assert program.proc.wait(10) == 0, "exit code 0 after SIGTERM"
        assert len(recovery_files()) == 1, "the recovery file"
        assert "AppWidth=" in open(INI).read(), "the settings saved as before"
    finally:
        program.stop()

    again = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    try:
        answer(again, "Quenlow was ended with unsaved changes to untitled. Restore them?", "Restore")
        assert file_section(again) == "untitled*", file_section(again)
        wait_for(lambda: again.status() == "LPT1 opened", 10, '"LPT1 opened"')
        before = len(monitor.bytes())
        press(again, "Start")
        wait_for(lambda: len(monitor.bytes()) >= before + 4, 10, "the restored pattern playing")
        press(again, "Stop")
        got = monitor.bytes()[before:before + 4]
        assert got == [0x40, 0x02] * 2, f"port received {[hex(b) for b in got]}"
        assert len(recovery_files()) == 1, "kept until the restored work is saved or discarded"
    finally:
        again.stop()
        monitor.finish()
        remove_recovery_files()


def journey_undo_apply():
    """"Apply" clears the ticks; Ctrl+Z brings them back to the port."""
    fresh_files()
    monitor = Monitor("lpt1-undo")
    program = Program(EXE, {"QUENLOW_LPT1": monitor.fifo})
    try:
        wid = wait_for(program.window_id, 10, "the main window")
        wait_for(lambda: program.status() == "LPT1 opened", 10, '"LPT1 opened"')
        set_edit(program, "Rows", "2")
        press(program, "Apply")
        tick(program, [(0, 5), (1, 2)])
        set_edit(program, "Step period:", "20")
        press(program, "Apply")
        press(program, "Start")
        wait_for(lambda: len(monitor.bytes()) >= 4, 10, "the cleared pattern playing")
        assert set(monitor.bytes()) == {0}, "Apply cleared the boxes"
        xdotool("windowactivate", "--sync", wid)
        key("ctrl+z")
        wait_for(lambda: 0x20 in monitor.bytes() and 0x04 in monitor.bytes(), 10, "the ticked bytes at the port again")
        got = monitor.bytes()
        first = got.index(0x20) if got.index(0x20) < got.index(0x04) else got.index(0x04)
        assert got[first:first + 4] in ([0x20, 0x04] * 2, [0x04, 0x20] * 2), [hex(b) for b in got[first:]]
        press(program, "Stop")
        xdotool("windowactivate", "--sync", wid)
        key("alt+F4")
        answer(program, "Save changes to untitled?", "Discard")
        assert program.proc.wait(10) == 0
    finally:
        program.stop()
        monitor.finish()


def journey_event_log_and_safe_state():
    """With the event log and a safe state on, each event is a line in the log file and Stop sets the lines low."""
    fresh_files("[frmMain]\nSafeState=1\n[Logging]\nLogToFile=1\nLogEvents=1\n")
    fifo = FifoReader("lpt1-events")
    program = Program(EXE, {"QUENLOW_LPT1": fifo.path, "QUENLOW_LPT2": os.path.join(WORK, "absent")})
    try:
        wait_for(lambda: program.status() == "LPT1 opened", 10, "the port")
        tick(program, [(0, 7), (1, 0)])
        set_edit(program, "Step period:", "20")
        press(program, "Start")
        wait_for(lambda: len(fifo.drain()) >= 10, 10, "bytes at the port")
        time.sleep(0.5)
        press(program, "Stop")
        time.sleep(0.3)
        played = fifo.drain()
        assert played[-1] == 0x00 and 0x80 in played, list(played[-12:])
        press(program, "Close")
        wait_for(lambda: program.status() == "Port closed", 5, '"Port closed"')
        click(program.node("combo box", None))
        key("Down")
        key("Return")
        press(program, "Open")
        alert = wait_for(lambda: program.alerts(), 10, "the refused port's box")
        program.dismiss_alert(alert[0])
        click(program.node("combo box", None))
        key("Up")
        key("Return")
        press(program, "Open")
        wait_for(lambda: program.status() == "LPT1 opened", 5, "the port again")
        press(program, "Start")
        wait_for(lambda: len(fifo.drain()) >= len(played) + 3, 10, "bytes again")
        fifo.close()
        alert = wait_for(lambda: program.alerts(), 10, "the write error box")
        time.sleep(0.3)
        assert len(program.alerts()) == 1, program.alert_texts()
        program.dismiss_alert(alert[0])
        xdotool("windowactivate", "--sync", program.window_id())
        key("alt+F4")
        answer(program, "Save changes to untitled?", "Discard")  # the ticks were never saved
        assert program.proc.wait(10) == 0, "exit code 0"
    finally:
        program.stop()
    with open(LOG) as f:
        messages = [line.rstrip("\r\n")[25:] for line in f]
    wanted = [r"Application started",
              rf"LPT1 opened \({re.escape(fifo.path)}\)",
              r"Start: 20 rows, 20 ms, timer thread at (real-time \(SCHED_(FIFO|RR) \d+\)|normal priority)",
              r"Stop: \d+ steps, \d+ deadlines skipped, worst lateness \d+\.\d{3} ms",
              r"Data lines set to 0x00",
              r"Data lines set to 0x00",
              r"Port closed",
              rf"LPT2 refused \({re.escape(os.path.join(WORK, 'absent'))}\): No such file or directory",
              rf"LPT1 opened \({re.escape(fifo.path)}\)",
              r"Start: 20 rows, 20 ms, timer thread at .*",
              r"Write error: Broken pipe \(after \d+ steps\)",
              r"Safe state not set: Broken pipe",
              r"Safe state not set: Broken pipe",
              r"Port closed"]
    assert len(messages) == len(wanted), messages
    for message, pattern in zip(messages, wanted):
        assert re.fullmatch(pattern, message), (message, pattern, messages)


def journey_urgency_behind_a_minimised_window():
    """A write error while the main window is minimised asks the desktop for attention (the urgency hint)."""
    fresh_files()
    fifo = FifoReader("lpt1-urgent")
    program = Program(EXE, {"QUENLOW_LPT1": fifo.path})
    try:
        wait_for(lambda: program.status() == "LPT1 opened", 10, "the port")
        set_edit(program, "Step period:", "20")
        press(program, "Start")
        wait_for(lambda: len(fifo.drain()) >= 3, 10, "bytes at the port")
        wid = program.window_id()
        assert "rgency" not in subprocess.run(["xprop", "-id", wid, "WM_HINTS"], capture_output=True,
                                              text=True).stdout
        xdotool("windowminimize", "--sync", wid)
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in window_state(wid), 5, "the window minimised")
        fifo.close()
        wait_for(lambda: "rgency" in subprocess.run(["xprop", "-id", wid, "WM_HINTS"], capture_output=True,
                                                    text=True).stdout, 10, "the urgency hint on the main window")
        # Answered, the box takes the hint back.
        xdotool("windowactivate", "--sync", wid)
        program.dismiss_alert(wait_for(lambda: program.alerts(), 5, "the box")[0])
        wait_for(lambda: "rgency" not in subprocess.run(["xprop", "-id", wid, "WM_HINTS"], capture_output=True,
                                                        text=True).stdout, 10, "the urgency hint cleared")
    finally:
        program.stop()


def main():
    journeys = [journey_first_start, journey_second_copy, journey_reader_vanishes, journey_settings,
                journey_status_line_survives_menus, journey_stay_on_top_in_place,
                journey_box_above_a_main_window_on_top, journey_placement_is_the_frame, journey_stop_signal_saves,
                journey_save_and_open_from_the_command_line, journey_close_asks_first,
                journey_stop_signal_keeps_work, journey_undo_apply,
                journey_event_log_and_safe_state, journey_urgency_behind_a_minimised_window]
    # The keyboard and screen-reader journeys, which use the helpers above.
    from access import JOURNEYS as access_journeys
    journeys += access_journeys
    from virtual_box import JOURNEYS as virtual_box_journeys
    journeys += virtual_box_journeys
    from run_view import JOURNEYS as run_view_journeys
    journeys += run_view_journeys
    return run_journeys(journeys)


def run_journeys(journeys):
    """Runs each journey of this share (and of QUENLOW_E2E_ONLY's name), keeping a screenshot of each failure."""
    only = os.environ.get("QUENLOW_E2E_ONLY")
    # "K/N": the K-th of N shares, each run on a display and buses of its own.
    share, shares = (int(n) for n in os.environ.get("QUENLOW_E2E_SHARE", "1/1").split("/"))
    passed = failed = skipped = 0
    for index, journey in enumerate(journeys):
        if only and only not in journey.__name__:
            continue
        if index % shares != share - 1:
            continue
        print(f"--- {journey.__name__}: {journey.__doc__.splitlines()[0]}", flush=True)
        # A journey ending its program with a signal may leave unsaved ticks behind; each starts without.
        remove_recovery_files()
        try:
            journey()
            passed += 1
            print("    ok", flush=True)
        except Skipped as reason:
            skipped += 1
            print(f"    skipped: {reason}", flush=True)
        except Exception:
            failed += 1
            traceback.print_exc()
            screenshot(os.path.join(ARTIFACTS, f"{journey.__name__}-failure.png"))
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
