"""A person at the desktop: finds windows and controls through the
accessibility bus, and moves the mouse and types with xdotool."""

import os
import signal
import subprocess
import time

import pyatspi


class Timeout(AssertionError):
    pass


class Skipped(Exception):
    """A journey that needs what this build does not have yet; the reason says what."""


def wait_for(predicate, timeout, what, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:  # the accessibility tree changes under us
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"timed out waiting for {what}")
        time.sleep(interval)


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def click_at(x, y, button=1):
    xdotool("mousemove", "--sync", x, y)
    time.sleep(0.05)
    xdotool("click", button)
    time.sleep(0.1)


def click(node):
    x, y, w, h = extents(node)
    click_at(x + w // 2, y + h // 2)


def extents(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def key(*keys):
    xdotool("key", "--clearmodifiers", *keys)
    time.sleep(0.1)


def type_text(text):
    xdotool("type", "--delay", "20", text)
    time.sleep(0.1)


class Program:
    """One running copy of Quenlow."""

    def __init__(self, exe, env=None, args=()):
        full_env = dict(os.environ)
        full_env.update(env or {})
        self.proc = subprocess.Popen([exe, *args], env=full_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.app = wait_for(self._find_app, 20, "Quenlow on the accessibility bus")

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.proc.pid:
                return app
        return None

    def node(self, role, name=None, root=None, timeout=10):
        def find():
            for n in walk(root or self.app):
                if n.getRoleName() == role and (name is None or n.name == name):
                    return n
            return None

        return wait_for(find, timeout, f"{role} {name!r}")

    def nodes(self, role, root=None):
        return [n for n in walk(root or self.app) if n.getRoleName() == role]

    def main_window(self):
        return self.node("frame", "Orvanel")

    def status(self):
        return self.node("status bar").name

    def position(self):
        return self.node("label", None, root=None) and self._position_label()

    def _position_label(self):
        labels = [n for n in walk(self.main_window()) if n.getRoleName() == "label"]
        for i, label in enumerate(labels):
            if label.name == "Current position:":
                return labels[i + 1].name
        raise AssertionError("no position label")

    def alerts(self):
        return [n for n in self.app if n is not None and n.getRoleName() in ("alert", "dialog")
                and any(c.getRoleName() == "label" for c in walk(n))]

    def alert_texts(self):
        result = []
        for alert in self.alerts():
            labels = [c.name for c in walk(alert) if c.getRoleName() == "label"]
            result.append((alert.name, labels))
        return result

    def dismiss_alert(self, alert):
        click(self.node("push button", "OK", root=alert))

    def window_id(self):
        out = xdotool("search", "--all", "--pid", self.proc.pid, "--name", "^Orvanel$")
        return out.split()[0]

    def visible_window(self, title):
        """The id of the program's mapped window with this title, or None."""
        try:
            out = xdotool("search", "--all", "--onlyvisible", "--pid", self.proc.pid, "--name", f"^{title}$")
        except subprocess.CalledProcessError:
            return None
        ids = out.split()
        return ids[0] if ids else None

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def outer_position(window_id):
    """Top-left corner of the window's frame, as the window manager placed it."""
    out = subprocess.run(["xwininfo", "-id", window_id], check=True, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key_name in ("Absolute upper-left X", "Absolute upper-left Y", "Relative upper-left X",
                         "Relative upper-left Y"):
            if line.startswith(key_name + ":"):
                values[key_name] = int(line.split(":")[1])
    return (values["Absolute upper-left X"] - values["Relative upper-left X"],
            values["Absolute upper-left Y"] - values["Relative upper-left Y"])


def window_state(window_id):
    return subprocess.run(["xprop", "-id", window_id, "_NET_WM_STATE"], capture_output=True, text=True).stdout


def screenshot(path, window_id=None):
    args = ["import", "-window", window_id or "root", path]
    subprocess.run(args, check=True, capture_output=True)


def stacking():
    """The window manager's stacking order of its client windows, bottom to top."""
    out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=True, capture_output=True,
                         text=True).stdout
    return [int(w, 16) for w in out.split("#", 1)[1].replace(",", " ").split()] if "#" in out else []


def above_all(window_id, others):
    """True when the window manager stacks window_id above each of others."""
    order = stacking()
    top = order.index(int(window_id))
    return all(order.index(int(o)) < top for o in others)


def active_window():
    return xdotool("getactivewindow").strip()


def frame_size(window_id):
    """Width and height of the window's frame: the client plus the frame extents."""
    geometry = xdotool("getwindowgeometry", window_id)
    w, h = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))
    out = subprocess.run(["xprop", "-id", window_id, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    left, right, top, bottom = (int(v) for v in out.split("=")[1].split(","))
    return w + left + right, h + top + bottom
